#!/usr/bin/env python3
"""Opens N connections to 127.0.0.1:PORT at once, sends one GET PATH on each and prints the
milliseconds until the last complete answer (or "fail <reason>"). With "late" as a fourth
argument, each socket stays open after its answer and all are closed only at the end."""
import selectors
import socket
import sys
import time

port, path, count = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
late = len(sys.argv) > 4 and sys.argv[4] == "late"
answered = []
request = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode()
selector = selectors.DefaultSelector()
started = time.monotonic()
for _ in range(count):
    s = socket.socket()
    s.setblocking(False)
    s.connect_ex(("127.0.0.1", port))
    selector.register(s, selectors.EVENT_WRITE, bytearray())
pending = count
while pending:
    events = selector.select(timeout=10)
    if not events:
        print(f"fail {pending} unanswered")
        sys.exit(1)
    for key, mask in events:
        s = key.fileobj
        if mask & selectors.EVENT_WRITE:
            s.send(request)
            selector.modify(s, selectors.EVENT_READ, key.data)
            continue
        try:
            data = s.recv(65536)
        except ConnectionError as error:
            print(f"fail {error}")
            sys.exit(1)
        if data:
            key.data.extend(data)
            continue
        selector.unregister(s)
        if late:
            answered.append(s)
        else:
            s.close()
        if not key.data.startswith(b"HTTP/1.1 200"):
            print("fail " + key.data[:40].decode(errors="replace"))
            sys.exit(1)
        pending -= 1
elapsed = time.monotonic() - started
for s in answered:
    s.close()
print(f"{elapsed * 1000:.1f}")
