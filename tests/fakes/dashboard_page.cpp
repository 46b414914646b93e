/*
 * Holds a complete HTML page, with its styles and script, as one string constant. In the browser
 * the script fetches /control/devices as JSON and rebuilds the state, the device table and the log
 * list from it, at load and then every 3 seconds. Each button posts to a /control endpoint and
 * refreshes once the answer arrives, so the page keeps no state of its own.
 */
#include "tests/fakes/dashboard_page.h"

namespace carrowen::fakes {

// The text has static storage: the pointer stays valid for the whole run and must not be freed.
const char* dashboard_control_page() {
    // Ends only at the closing delimiter with html in it, so quotes and backslashes need no
    // escaping. The JSON field names read by the script must match what the endpoint sends.
    // Reported values go in through textContent, which shows markup in a device name or log as
    // plain text.
    return R"html(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Fake dashboard</title>
<style>
body { font: 14px sans-serif; margin: 2em; }
table { border-collapse: collapse; } td, th { border: 1px solid #ccc; padding: 4px 8px; text-align: left; }
pre { background: #f4f4f4; padding: 1em; max-height: 30em; overflow: auto; white-space: pre-wrap; }
</style></head>
<body>
<h1>Fake dashboard</h1>
<p>State: <b id="state">?</b>. A block or a log request reaches the program at its next check.</p>
<p><button id="log">Request the log</button> <button id="block">Block</button> <button id="unblock">Unblock</button></p>
<h2>Devices that reported in</h2>
<table><thead><tr><th>Device id</th><th>Name</th><th>Version</th><th>Address</th><th>MAC</th><th>Reports</th></tr></thead>
<tbody id="devices"></tbody></table>
<h2>Submitted logs</h2>
<div id="logs"></div>
<script>
const post = (path) => fetch(path, { method: 'POST', body: '' }).then(refresh);
document.getElementById('log').onclick = () => post('/control/request-log?log_id=' + Date.now() + '&type=system');
document.getElementById('block').onclick = () => post('/control/block');
document.getElementById('unblock').onclick = () => post('/control/unblock');
const cell = (text) => { const td = document.createElement('td'); td.textContent = text ?? ''; return td; };
async function refresh() {
  const d = await (await fetch('/control/devices')).json();
  document.getElementById('state').textContent = d.blocked ? 'blocked' : 'not blocked';
  document.getElementById('devices').replaceChildren(...d.devices.map((x) => {
    const tr = document.createElement('tr');
    tr.append(cell(x.device_id), cell(x.device_name), cell(x.version), cell(x.ip_address), cell(x.mac_address), cell(String(x.reports)));
    return tr;
  }));
  document.getElementById('logs').replaceChildren(...d.logs.map((l) => {
    const box = document.createElement('details');
    const title = document.createElement('summary');
    title.textContent = 'Log ' + JSON.stringify(l.log_id) + ' (' + l.type + ') from ' + l.device_id;
    const pre = document.createElement('pre');
    pre.textContent = l.content;
    box.append(title, pre);
    return box;
  }));
}
refresh();
setInterval(refresh, 3000);
</script>
</body></html>
)html";
}

}  // namespace carrowen::fakes
