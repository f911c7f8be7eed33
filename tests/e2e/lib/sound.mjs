// A private PulseAudio for hearing test speech through the app's real capture path: a null sink "reading" and a
// virtual microphone that hears what the sink plays. The app gets `env` to reach it.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { until } from './x11.mjs';

// `dir`: an empty private directory for the server's socket and state.
export async function startSoundServer(dir) {
  const socket = join(dir, 'native');
  const server = spawn('pulseaudio', [
    '-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--disallow-exit', '-F', '/dev/null',
    `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    '--load=module-null-sink sink_name=reading',
    '--load=module-remap-source master=reading.monitor source_name=microphone',
  ], { env: { ...process.env, HOME: dir, PULSE_RUNTIME_PATH: dir }, stdio: 'ignore' });
  const env = { ...process.env, PULSE_SERVER: `unix:${socket}` };
  const pactl = (...args) => execFileSync('pactl', args, { env, encoding: 'utf8' });
  await until(() => { try { return pactl('info').includes('Default Source: microphone'); } catch { return false; } }, {
    timeout: 10000,
    what: 'the sound server',
  });
  return {
    env: { PULSE_SERVER: env.PULSE_SERVER },
    // A sound file, or with `raw` ({ rate }) headerless signed 16-bit mono samples.
    play: (file, raw) =>
      spawn('paplay', [
        '--device=reading',
        ...(raw ? ['--raw', `--rate=${raw.rate}`, '--channels=1', '--format=s16le'] : []),
        file,
      ], { env, stdio: 'ignore' }),
    // Streams that programs record (the virtual microphone's own stream from the sink has no client).
    recordings: () =>
      pactl('list', 'short', 'source-outputs').split('\n').filter((line) => line.split('\t')[2] && line.split('\t')[2] !== '-').length,
    stop: () => server.kill(),
  };
}

// Runs `fn(sound, dir)` with a server in a private directory of its own, which `fn` may also use, and removes both.
export async function withSoundServer(fn) {
  const dir = mkdtempSync(join(tmpdir(), 'quor-sound-'));
  let sound;
  try {
    sound = await startSoundServer(dir);
    return await fn(sound, dir);
  } finally {
    sound?.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}
