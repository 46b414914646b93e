#!/usr/bin/env node
// Talks to the sandbox's fake dashboard while the sandbox runs: lists the devices that
// reported in and asks for a log, blocks or unblocks, offers an update. The same (but the
// update offer) is on its page at /control.
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { defaultSandboxFolder } from './sandbox.mjs';

const USAGE = `Usage: node tools/sandbox/dashboard.mjs [--folder DIR] list|log|block|unblock|logs
       node tools/sandbox/dashboard.mjs [--folder DIR] offer-update VERSION [--forced]|withdraw-update
       node tools/sandbox/dashboard.mjs [--folder DIR] update-file normal|slow|broken|missing

  list      the devices that reported in, and whether the dashboard blocks them
  log       ask for the log at the next check (it shows under "logs" once sent)
  block     block the device: running transfers stop, new ones cannot start
  unblock   lift the block
  logs      print the logs the program submitted
  offer-update     offer VERSION at every update check (--forced: a required update)
  withdraw-update  offer nothing again
  update-file      how the offered file is served: whole, slowly, broken off, or not at all
`;

export function dashboardBase(folder) {
  let state;
  try {
    state = JSON.parse(readFileSync(join(folder, 'sandbox.json'), 'utf8'));
  } catch {
    throw new Error(`no sandbox in ${folder}: start it with tools/sandbox/sandbox.mjs`);
  }
  if (!Number.isInteger(state.ports?.dashboard)) throw new Error('this sandbox has no dashboard port');
  return `http://127.0.0.1:${state.ports.dashboard}`;
}

async function call(base, method, path) {
  let answer;
  try {
    answer = await fetch(`${base}${path}`, method === 'POST' ? { method, body: '' } : { method });
  } catch {
    throw new Error(`the fake dashboard at ${base} does not answer: is the sandbox running?`);
  }
  if (!answer.ok) throw new Error(`the fake dashboard answered ${answer.status}`);
  return answer.json();
}

async function main(argv) {
  let folder = defaultSandboxFolder();
  const rest = [];
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--folder' && i + 1 < argv.length) folder = resolve(argv[++i]);
    else rest.push(argv[i]);
  }
  const [command] = rest;
  const base = dashboardBase(folder);
  const out = (text) => process.stdout.write(`${text}\n`);
  if (command === 'list') {
    const { blocked, devices } = await call(base, 'GET', '/control/devices');
    out(`Dashboard ${base}/control — ${blocked ? 'BLOCKED' : 'not blocked'}`);
    if (devices.length === 0) out('No device has reported in yet.');
    for (const d of devices) {
      out(`  ${d.device_id}  ${d.device_name ?? '(no name)'}  version ${d.version}  ${d.ip_address}  ${d.mac_address}  ${d.reports} reports`);
    }
  } else if (command === 'log') {
    const id = Date.now();
    await call(base, 'POST', `/control/request-log?log_id=${id}&type=system`);
    out(`Log ${id} requested; the program sends it at its next check (see: logs).`);
  } else if (command === 'block' || command === 'unblock') {
    await call(base, 'POST', `/control/${command}`);
    out(`${command === 'block' ? 'Blocked' : 'Unblocked'}; the program learns it at its next check.`);
  } else if (command === 'offer-update' && rest[1]) {
    const forced = rest.includes('--forced');
    await call(base, 'POST', `/control/offer-update?version=${encodeURIComponent(rest[1])}&forced=${forced ? 1 : 0}`);
    out(`Offering ${rest[1]}${forced ? ' as a required update' : ''}; the program sees it at its next update check.`);
  } else if (command === 'withdraw-update') {
    await call(base, 'POST', '/control/withdraw-update');
    out('No update offered any more.');
  } else if (command === 'update-file' && rest[1]) {
    await call(base, 'POST', `/control/update-file-mode?name=${encodeURIComponent(rest[1])}`);
    out(`The update file is now served ${rest[1]}.`);
  } else if (command === 'logs') {
    const { logs } = await call(base, 'GET', '/control/devices');
    if (logs.length === 0) out('No log submitted yet.');
    for (const l of logs) out(`--- log ${JSON.stringify(l.log_id)} (${l.type}) from ${l.device_id}\n${l.content}`);
  } else {
    process.stdout.write(USAGE);
    return command ? 2 : 0;
  }
  return 0;
}

main(process.argv.slice(2)).then((code) => { process.exitCode = code; }, (error) => {
  process.stderr.write(`dashboard: ${error.message}\n`);
  process.exitCode = 1;
});
