// The distribution's chromium driven through playwright-core (installed with
// the interface's packages), pages that record every script error and every
// refused load, and the desktop window's bridge for pages that must believe
// they run inside the window.
import { mkdirSync } from 'node:fs'
import { createRequire } from 'node:module'
import { join } from 'node:path'
import { repoRoot } from './server.mjs'

const require = createRequire(join(repoRoot, 'ui', 'package.json'))
const { chromium } = require('playwright-core')

export const shotsDir = join(repoRoot, 'build', 'e2e-shots')

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.MERVANE_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu'],
  })
}

// Window mode: the shell's bridge object, answering the few commands the
// screens under test call and handing the page the port of the server under
// test, as the window hands it its own server's port.
function installWindowBridge(httpPort) {
  window.__MERVANE__ = {
    invoke: async (cmd) => {
      if (cmd === 'get_boot_progress') return [100, 'Sẵn sàng']
      if (cmd === 'get_app_version') return '0.0.0-e2e'
      if (cmd === 'get_platform_id') return 'linux-x86_64'
      throw `no command ${cmd} in this test`
    },
    listen: () => () => {},
    httpPort,
    updateOrigin: null,
  }
}

/**
 * A fresh context (empty storage) and page. `problems` collects script
 * errors and console errors; answers with an error status are left to the
 * steps, which check the statuses they care about.
 */
export async function openPage(browser, server, { window: inWindow = false, colorScheme = 'light', viewport = { width: 1366, height: 768 } } = {}) {
  const context = await browser.newContext({
    viewport,
    locale: 'vi-VN',
    timezoneId: 'Asia/Ho_Chi_Minh',
    colorScheme,
  })
  // Generous: a sanitizer server and chromium share two cores in CI.
  context.setDefaultTimeout(30_000)
  if (inWindow) await context.addInitScript(installWindowBridge, server.port)
  const page = await context.newPage()
  const problems = []
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`))
  page.on('console', (m) => {
    if (m.type() !== 'error') return
    // The browser logs every non-2xx answer; the steps judge those themselves.
    if (/^Failed to load resource: the server responded with a status of \d+/.test(m.text())) return
    problems.push(`console: ${m.text()}`)
  })
  return { context, page, problems }
}

export async function shot(page, name) {
  mkdirSync(shotsDir, { recursive: true })
  await page.screenshot({ path: join(shotsDir, `${name}.png`) })
}

/**
 * Skip reason for steps tagged `tag` when MERVANE_E2E_SKIP lists it
 * (comma-separated), else false. Nothing is skipped by default.
 */
export function skipped(tag) {
  const list = (process.env.MERVANE_E2E_SKIP || '').split(',').map((s) => s.trim())
  return list.includes(tag) ? `MERVANE_E2E_SKIP=${tag}` : false
}

/** The requests of each watched page still in flight. */
const inFlight = new WeakMap()
export function watchRequests(page) {
  const open = new Set()
  page.on('request', (r) => open.add(r))
  page.on('requestfinished', (r) => open.delete(r))
  page.on('requestfailed', (r) => open.delete(r))
  inFlight.set(page, open)
}

/**
 * Waits until the watched page has had no request in flight for a moment:
 * what it fetches (a pick's rows for a line, a page's figures) is in before
 * a test ends its session under it, or that fetch, not the step the test
 * takes, would be the first to meet the end. Every request checks its
 * session.
 */
export async function settled(page, quietMs = 500) {
  const open = inFlight.get(page)
  let calm = 0
  for (const start = Date.now(); calm < quietMs && Date.now() - start < 15_000; ) {
    await new Promise((r) => setTimeout(r, 50))
    calm = open.size === 0 ? calm + 50 : 0
  }
}
