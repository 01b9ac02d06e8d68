// The page's only script: copying texts and sending files and texts to this device. The list
// and downloads work without it. Every text it shows comes from the page (data- attributes).
'use strict';

(function () {
  const say = document.body.dataset;

  // Copying: the asynchronous clipboard exists only in secure contexts (not on a plain-HTTP
  // address of the local network), so a selected, read-only text area is copied the old way.
  function copyText(area, status) {
    const done = (ok) => {
      status.textContent = ok ? say.copied : say.copyFailed;
    };
    if (navigator.clipboard && window.isSecureContext) {
      navigator.clipboard.writeText(area.value).then(() => done(true), () => done(fallbackCopy(area)));
      return;
    }
    done(fallbackCopy(area));
  }

  function fallbackCopy(area) {
    area.focus();
    area.select();
    area.setSelectionRange(0, area.value.length);
    let ok = false;
    try {
      ok = document.execCommand('copy');
    } catch (e) {
      ok = false;
    }
    return ok;
  }

  for (const button of document.querySelectorAll('button.copy')) {
    const area = document.getElementById(button.dataset.target);
    const status = button.parentElement.querySelector('.copy-status');
    if (!area || !status) continue;
    button.hidden = false;
    button.addEventListener('click', () => copyText(area, status));
  }

  // Sending: one POST per file (then the text), each asked about on the device once per transfer.
  const form = document.getElementById('send');
  if (!form) return;
  form.hidden = false;
  const status = form.querySelector('.status');
  const submit = form.querySelector('button[type=submit]');

  function show(text, failed) {
    status.textContent = text;
    status.classList.toggle('failed', !!failed);
  }

  function randomId() {
    const bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  }

  function sendOne(body, name, transfer, preview) {
    return new Promise((resolve) => {
      const request = new XMLHttpRequest();
      request.open('POST', '/page/upload');
      request.setRequestHeader('Content-Type', 'application/octet-stream');
      request.setRequestHeader('x-page-name', encodeURIComponent(name));
      request.setRequestHeader('x-page-transfer', transfer.id);
      request.setRequestHeader('x-transfer-count', String(transfer.count));
      request.setRequestHeader('x-transfer-size', String(transfer.size));
      if (preview !== undefined) request.setRequestHeader('x-page-preview', encodeURIComponent(preview));
      request.upload.onprogress = (event) => {
        if (event.lengthComputable && event.loaded > 0 && event.loaded < event.total) {
          show(say.sending + ' ' + name + ' ' + Math.floor((event.loaded * 100) / event.total) + '%');
        }
      };
      request.onload = () => resolve(request.status);
      request.onerror = () => resolve(0);
      request.send(body);
    });
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const files = Array.from(form.elements.files.files);
    const text = form.elements.text.value;
    const parts = files.map((file) => ({ body: file, name: file.name }));
    if (text.trim() !== '') {
      parts.push({ body: new Blob([text]), name: 'text_' + Date.now() + '.txt', preview: text.slice(0, 80) });
    }
    if (parts.length === 0) {
      show(say.nothing, true);
      return;
    }
    const transfer = { id: randomId(), count: parts.length, size: parts.reduce((n, p) => n + p.body.size, 0) };
    submit.disabled = true;
    show(say.waiting);
    let outcome = say.sent;
    let failed = false;
    for (const part of parts) {
      const code = await sendOne(part.body, part.name, transfer, part.preview);
      if (code === 200) continue;
      failed = true;
      if (code === 403) outcome = say.declined;
      else if (code === 429) outcome = say.busy;
      else outcome = say.failed + (code ? ' (HTTP ' + code + ')' : '');
      break;
    }
    submit.disabled = false;
    show(outcome, failed);
    if (!failed) form.reset();
  });
})();
