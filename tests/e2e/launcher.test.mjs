// The executable people start hands a start over to the running app itself, without the full program: what it sends
// must be what the full program's own second start sends.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { test } from 'node:test';

import { AUTOMATION_BIN, AUTOMATION_HOST_BIN, appEnv, isolatedHome, launch } from './lib/driver.mjs';
import { until } from './lib/x11.mjs';

async function start(bin, args, home) {
  const env = { ...appEnv(home), DESKTOP_STARTUP_ID: 'quor-e2e_TIME42' };
  const proc = spawn(bin, args, { env, cwd: home.home, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => (stderr += d));
  const [code] = await once(proc, 'exit');
  return { code, stderr };
}

// The org.gtk.Application calls on the bus, without what differs between senders.
function watchCalls() {
  const proc = spawn('dbus-monitor', ['--session', "type='method_call',interface='org.gtk.Application'"], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let text = '';
  proc.stdout.on('data', (d) => (text += d));
  return {
    calls: () =>
      text
        .split(/^(?=method call )/m)
        .filter((m) => m.startsWith('method call '))
        .map((m) => m.replace(/ (time|sender|serial)=\S+/g, '')),
    stop: () => proc.kill(),
  };
}

test('a start while the app runs sends the same call as the full program, exits 0 and says nothing', async () => {
  const home = isolatedHome();
  const app = await launch({ home });
  const monitor = watchCalls();
  try {
    await new Promise((resolve) => setTimeout(resolve, 300)); // the monitor is listening
    const cases = [
      ['one link', ['quorprompter://load?text=A+b']],
      ['no arguments', []],
      ['links among other arguments, any case of the scheme', ['--help', '/etc/hostname', 'QuorPrompter:x%20y', 'quorprompter://b']],
      ['no link of our scheme', ['https://example.org/?text=no', 'file:///etc/hostname']],
    ];
    for (const [name, args] of cases) {
      const before = monitor.calls().length;
      const full = await start(AUTOMATION_HOST_BIN, args, home);
      const quick = await start(AUTOMATION_BIN, args, home);
      assert.deepEqual(quick, full, name);
      assert.deepEqual(quick, { code: 0, stderr: '' }, name);
      await until(() => monitor.calls().length >= before + 2, { what: `both calls for ${name}` });
      // The monitor prints a call in pieces: the second one's arguments may still be on their way.
      await new Promise((resolve) => setTimeout(resolve, 300));
      const calls = monitor.calls().slice(before);
      assert.equal(calls.length, 2, name);
      assert.equal(calls[1], calls[0], name);
      assert.match(calls[0], args.some((a) => /^quorprompter:/i.test(a)) ? /member=Open/ : /member=Activate/, name);
    }
    assert.match(monitor.calls()[0], /"quor-e2e_TIME42"/);
    assert.deepEqual(await app.pageErrors(), []);
  } finally {
    monitor.stop();
    await app.quit();
    home.remove();
  }
});
