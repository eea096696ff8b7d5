// Ending a test server and its PostgreSQL cluster, and the watchdog that does
// it when the runner itself dies mid-run (interrupted, its output pipe
// closed): the program leaves its cluster running for the next start to end,
// and a test data directory has no next start.
import { spawn } from 'node:child_process'
import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

export function alive(pid) {
  try {
    process.kill(pid, 0)
    return true
  } catch {
    return false
  }
}

async function waitGone(pid, ms) {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) if (!alive(pid)) return true
  return !alive(pid)
}

// The postmaster of the cluster in `dataDir`: from its lock file, else the
// process started with "-D <dataDir>/pgdata".
function clusterPid(dataDir) {
  const pgdata = join(dataDir, 'pgdata')
  const pidFile = join(pgdata, 'postmaster.pid')
  if (existsSync(pidFile)) {
    const pid = Number(readFileSync(pidFile, 'utf8').split('\n')[0])
    if (pid > 0 && alive(pid)) return pid
  }
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      const argv = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0')
      const d = argv.indexOf('-D')
      if (d >= 0 && argv[d + 1] === pgdata && argv[0].endsWith('/postgres')) return Number(name)
    } catch {
      /* the process ended meanwhile */
    }
  }
  return 0
}

/** Ends the server (pid), then its cluster, then removes the data directory. */
export async function teardown(serverPid, dataDir) {
  if (alive(serverPid)) {
    process.kill(serverPid, 'SIGTERM')
    if (!(await waitGone(serverPid, 10_000))) process.kill(serverPid, 'SIGKILL')
  }
  const pgPid = clusterPid(dataDir)
  if (pgPid) {
    process.kill(pgPid, 'SIGINT') // fast shutdown
    if (!(await waitGone(pgPid, 15_000))) process.kill(pgPid, 'SIGKILL')
  }
  rmSync(dataDir, { recursive: true, force: true })
}

/** Starts a detached watchdog that tears down once the runner is gone. */
export function startWatchdog(serverPid, dataDir) {
  const w = spawn(process.execPath, [fileURLToPath(import.meta.url), String(process.pid), String(serverPid), dataDir], {
    detached: true,
    stdio: 'ignore',
  })
  w.unref()
  return w
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [runner, serverPid] = process.argv.slice(2, 4).map(Number)
  const dataDir = process.argv[4]
  while (alive(runner) && existsSync(dataDir)) await sleep(500)
  if (existsSync(dataDir)) await teardown(serverPid, dataDir)
}
