// The inventory summary page on a kept shop (the folder bench_reports --data
// keeps): the time from the move to the page until its answer is at the page
// and until its first rows are on screen (goal < 2 s at ten million
// movements), in headless chromium against the server started on the shop.
//   node bench/ui/summary-page.mjs SHOP_DIR [rounds]   (MERVANE_SERVER_BIN picks the server)
// The shop's own users hold no password one can type: the measuring owner's
// is made on a fresh server (its stored hash carries its salt) and written
// into the shop.
import { execFileSync, spawn } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { apiCall, serverBinary, startServer } from '../../tests/e2e/support/server.mjs'
import { launchBrowser } from '../../tests/e2e/support/browser.mjs'

const OWNER = { full_name: 'Đo Trang', username: 'dotrang', password: 'matkhau9' }
const PORT = 44199
const [shopDir, roundsArg] = process.argv.slice(2)
if (!shopDir) throw new Error('usage: node bench/ui/summary-page.mjs SHOP_DIR [rounds]')
const dataDir = join(shopDir, 'data')
const rounds = Number(roundsArg ?? 5)
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

// A statement on a cluster the server runs, as its superuser.
function sql(dir, statement) {
  const file = (name) => readFileSync(join(dir, name), 'utf8').trim()
  return execFileSync('psql', ['-h', join(dir, 'pg_socket'), '-p', file('pg_port'), '-U', 'postgres', '-d', 'mervane', '-Atc', statement], {
    env: { ...process.env, PGPASSWORD: file('pg_password') },
  }).toString().trim()
}

async function ownerHash() {
  const fresh = await startServer()
  try {
    const r = await apiCall(fresh, 'POST', '/auth/register', OWNER)
    if (r.status >= 300) throw new Error(`register: ${r.status} ${r.text}`)
    return sql(fresh.dataDir, `SELECT password_hash FROM local_users WHERE username = '${OWNER.username}'`)
  } finally {
    await fresh.stop()
  }
}

async function timeRounds(url) {
  const browser = await launchBrowser()
  try {
    const context = await browser.newContext({ viewport: { width: 1366, height: 800 }, locale: 'vi-VN' })
    const page = await context.newPage()
    await page.goto(`${url}/`)
    await page.getByLabel('Tên đăng nhập').fill(OWNER.username)
    await page.getByLabel('Mật khẩu').fill(OWNER.password)
    await page.getByRole('button', { name: 'Đăng nhập', exact: true }).click()
    await page.getByRole('button', { name: OWNER.full_name }).waitFor({ timeout: 60_000 })
    // As a sidebar link moves.
    const go = (path) =>
      page.evaluate((p) => {
        window.history.pushState({}, '', p)
        window.dispatchEvent(new PopStateEvent('popstate'))
      }, path)
    const rows = []
    for (let i = 0; i < rounds; i++) {
      await go('/')
      await sleep(1500)
      const answered = page.waitForResponse((r) => /\/api\/reports\/inventory\?/.test(r.url()), { timeout: 180_000 })
      const t0 = Date.now()
      await go('/reports/inventory')
      const response = await answered
      await response.finished()
      const t1 = Date.now()
      await page.locator('tbody tr:not([aria-hidden]):visible td:visible').nth(4).waitFor({ timeout: 180_000 })
      const t2 = Date.now()
      const { responseBodySize } = await response.request().sizes()
      rows.push((t2 - t0) / 1000)
      console.log(`round ${i + 1}: answer at the page ${((t1 - t0) / 1000).toFixed(3)} s (${(responseBodySize / 1e6).toFixed(1)} MB), rows on screen ${((t2 - t0) / 1000).toFixed(3)} s`)
    }
    rows.sort((a, b) => a - b)
    console.log(`inventory summary page, rows on screen: median ${rows[Math.floor(rows.length / 2)].toFixed(3)} s (goal < 2 s)`)
  } finally {
    await browser.close()
  }
}

const hash = await ownerHash()
const server = spawn(serverBinary(), [], {
  env: { ...process.env, MERVANE_DATA_DIR: dataDir, MERVANE_HTTP_PORT: String(PORT), MERVANE_LOG: 'warn', NO_COLOR: '1' },
  stdio: 'inherit',
})
const ended = new Promise((r) => server.once('exit', r))
try {
  const url = `http://127.0.0.1:${PORT}`
  for (const end = Date.now() + 180_000; ; await sleep(500)) {
    if (server.exitCode !== null) throw new Error('the server ended during its start')
    if (Date.now() > end) throw new Error('the server did not answer /api/health')
    if (await fetch(`${url}/api/health`).then((r) => r.ok, () => false)) break
  }
  sql(dataDir, `INSERT INTO local_users (id, username, password_hash, full_name, role, created_at) VALUES ('bench-page-owner', '${OWNER.username}', '${hash}', '${OWNER.full_name}', 'owner', 1) ON CONFLICT (username) DO UPDATE SET password_hash = EXCLUDED.password_hash`)
  await timeRounds(url)
} finally {
  server.kill('SIGTERM')
  await ended
}
