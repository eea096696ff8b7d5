// Starts the real mervane-server on a fresh data directory and a free port,
// and takes everything down again, its PostgreSQL cluster included.
import { spawn, spawnSync } from 'node:child_process'
import { createHash } from 'node:crypto'
import { chmodSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { alive, startWatchdog, teardown } from './teardown.mjs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../..')

/** The server binary: MERVANE_SERVER_BIN, else the first preset build found. */
export function serverBinary() {
  if (process.env.MERVANE_SERVER_BIN) return resolve(process.env.MERVANE_SERVER_BIN)
  for (const preset of ['asan', 'debug', 'release']) {
    const p = join(repoRoot, 'build', preset, 'mervane-server')
    if (existsSync(p)) return p
  }
  throw new Error('no mervane-server build found; run scripts/build or set MERVANE_SERVER_BIN')
}

function freePort() {
  return new Promise((ok, fail) => {
    const s = createServer()
    s.once('error', fail)
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address()
      s.close(() => ok(port))
    })
  })
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

// The port is free when picked but not held until the server binds it, so
// another program on the machine may take it meanwhile: then the server ends
// with "Address already in use" and the start is tried again on a new port.
export async function startServer() {
  for (let attempt = 1; ; attempt++) {
    try {
      return await startServerOnce()
    } catch (e) {
      if (attempt >= 3 || !(e instanceof PortTaken)) throw e
    }
  }
}

class PortTaken extends Error {}

// A data directory the server may use, as it is left by a first start: the
// same for every file of a run, so it is made once per server build (initdb
// and the migrations cost a sanitizer build several seconds on two cores)
// and copied for each file. One per binary, stamped with its size, its time
// and the MERVANE_ settings it started under, so a rebuilt or otherwise
// started server makes a new one; in the temporary folder, which the
// cluster's own user can reach (a clone under a private home may not be);
// `cp -a` keeps the cluster's owner and modes, which it checks.
// MERVANE_E2E_TEMPLATE names another place (scripts/test: one it removes).
async function freshDataDir(bin) {
  const template =
    process.env.MERVANE_E2E_TEMPLATE ||
    join(tmpdir(), `mervane-e2e-template-${createHash('sha256').update(bin).digest('hex').slice(0, 12)}`)
  const stamp = templateStamp(bin)
  if (!templateReady(template, stamp)) await makeTemplate(bin, template, stamp)
  const dataDir = mkdtempSync(join(tmpdir(), 'mervane-e2e-'))
  const copied = spawnSync('cp', ['-a', `${template}/.`, dataDir])
  if (copied.status !== 0) throw new Error(`could not copy ${template}: ${copied.stderr}`)
  rmSync(join(dataDir, 'e2e-stamp'))
  // The cluster runs as the postgres user when we are root: it must be able
  // to pass through the data directory to reach its own pgdata inside.
  chmodSync(dataDir, 0o711)
  return dataDir
}

function templateStamp(bin) {
  const built = statSync(bin)
  const settings = Object.keys(process.env)
    .filter((k) => k.startsWith('MERVANE_') && !k.startsWith('MERVANE_E2E') && k !== 'MERVANE_SERVER_BIN')
    .sort()
    .map((k) => [k, process.env[k]])
  return JSON.stringify({ size: built.size, time: Math.floor(built.mtimeMs), settings })
}

function templateReady(template, stamp) {
  const stampFile = join(template, 'e2e-stamp')
  if (!existsSync(stampFile)) return false
  // A folder of the shared temporary place made by someone else is never
  // started as ours.
  if (statSync(template).uid !== process.getuid()) throw new Error(`${template} belongs to another user`)
  return readFileSync(stampFile, 'utf8') === stamp
}

// The process holding a maker's lock, or null while it is being written.
function lockOwner(lock) {
  try {
    return Number(readFileSync(join(lock, 'owner'), 'utf8')) || null
  } catch {
    return null
  }
}

// One maker at a time (mkdir is atomic; the maker writes its process into
// the lock): the others wait for its stamp. A lock is broken only when its
// maker is gone, or when none was ever written into it for a while (a maker
// that died between the two steps); a lock is released only by its maker.
async function makeTemplate(bin, template, stamp) {
  const lock = `${template}.lock`
  for (const end = Date.now() + 600_000; ; await sleep(500)) {
    try {
      mkdirSync(lock)
      writeFileSync(join(lock, 'owner'), String(process.pid))
      break
    } catch (e) {
      if (e.code !== 'EEXIST') throw e
      if (templateReady(template, stamp)) return
      const owner = lockOwner(lock)
      let age = 0
      try {
        age = Date.now() - statSync(lock).mtimeMs
      } catch {
        continue // released meanwhile: try again
      }
      if ((owner !== null && !alive(owner)) || (owner === null && age > 30_000))
        rmSync(lock, { recursive: true, force: true })
      else if (Date.now() > end) throw new Error(`${lock} is still held by process ${owner}`)
    }
  }
  try {
    if (templateReady(template, stamp)) return
    // Made beside the template, so that it is renamed into place whole.
    const made = mkdtempSync(join(dirname(template), 'mervane-e2e-'))
    chmodSync(made, 0o711)
    const server = await startServerIn(bin, made)
    try {
      await server.stopKeepingData()
      if (existsSync(join(made, 'pgdata', 'postmaster.pid')))
        throw new Error(`the first start in ${made} left its cluster running`)
      rmSync(join(made, 'server.log'), { force: true })
      writeFileSync(join(made, 'e2e-stamp'), stamp)
      rmSync(template, { recursive: true, force: true })
      renameSync(made, template)
    } catch (e) {
      await server.stop()
      throw e
    }
  } finally {
    if (lockOwner(lock) === process.pid) rmSync(lock, { recursive: true, force: true })
  }
}

async function startServerOnce() {
  const bin = serverBinary()
  return startServerIn(bin, await freshDataDir(bin))
}

async function startServerIn(bin, dataDir) {
  const port = await freePort()
  const logPath = join(dataDir, 'server.log')
  const log = openSync(logPath, 'a')
  const child = spawn(bin, [], {
    env: { ...process.env, MERVANE_DATA_DIR: dataDir, MERVANE_HTTP_PORT: String(port), MERVANE_LOG: 'warn', NO_COLOR: '1' },
    stdio: ['ignore', log, log],
  })
  let exited = null
  child.once('exit', (code, signal) => (exited = { code, signal }))
  const watchdog = startWatchdog(child.pid, dataDir)
  const url = `http://127.0.0.1:${port}`
  const server = {
    url,
    port,
    dataDir,
    logTail: () => (existsSync(logPath) ? readFileSync(logPath, 'utf8').split('\n').slice(-40).join('\n') : ''),
    async stop() {
      watchdog.kill()
      await teardown(child.pid, dataDir)
    },
    // The server's own stop, which stops its cluster; the data stays.
    async stopKeepingData() {
      child.kill('SIGTERM')
      for (const end = Date.now() + 60_000; exited === null; await sleep(100))
        if (Date.now() > end) throw new Error(`mervane-server did not stop:\n${server.logTail()}`)
      watchdog.kill()
    },
  }
  // A sanitizer build on a busy two-core machine can take a while for
  // initdb and the migrations.
  for (const end = Date.now() + 180_000; ; await sleep(200)) {
    if (exited !== null) {
      const tail = server.logTail()
      await server.stop()
      const Failure = tail.includes('Address already in use') ? PortTaken : Error
      throw new Failure(`mervane-server ended during start (${JSON.stringify(exited)}):\n${tail}`)
    }
    try {
      const res = await fetch(`${url}/api/health`, { signal: AbortSignal.timeout(2_000) })
      if (res.ok) break
    } catch {
      /* not listening yet */
    }
    if (Date.now() > end) {
      const tail = server.logTail()
      await server.stop()
      throw new Error(`mervane-server did not answer /api/health:\n${tail}`)
    }
  }
  return server
}

/** A JSON call straight to the API, for set-up steps that are not under test. */
export async function apiCall(server, method, path, body, token) {
  const res = await fetch(`${server.url}/api${path}`, {
    method,
    headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const text = await res.text()
  let json = null
  try {
    json = JSON.parse(text)
  } catch {
    /* not JSON */
  }
  return { status: res.status, json, text }
}
