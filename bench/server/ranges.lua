-- wrk: every request asks for a random 64 KiB block of the file (its size in FILE_SIZE).
local block = 65536
local blocks = math.floor(tonumber(os.getenv("FILE_SIZE")) / block)

function setup(thread)
  thread:set("seed", math.random(1, 1000000))
end

function init()
  math.randomseed(seed)
end

function request()
  local start = math.random(0, blocks - 1) * block
  return wrk.format("GET", nil, { Range = "bytes=" .. start .. "-" .. (start + block - 1) })
end
