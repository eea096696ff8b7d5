// Interface figures: the gzip size of what the page loads before anything is
// drawn (its script and style sheet; libraries loaded on first use are listed
// apart), and the time until the sign-in form can be used, in headless
// chromium against the real server.
//   node bench/ui/run.mjs [runs]      (MERVANE_SERVER_BIN picks the server)
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { gzipSync } from 'node:zlib'
import { repoRoot, startServer } from '../../tests/e2e/support/server.mjs'
import { launchBrowser } from '../../tests/e2e/support/browser.mjs'

const dist = join(repoRoot, 'ui', 'dist')
const gz = (file) => gzipSync(readFileSync(join(dist, file)), { level: 9 }).length
const kb = (n) => `${(n / 1024).toFixed(1)} KB`

function bundleFigures() {
  const page = readFileSync(join(dist, 'index.html'), 'utf8')
  // Everything the page itself names: its module script, preloaded chunks and style sheets.
  const initial = [...page.matchAll(/<(?:script|link)\b[^>]*?(?:src|href)="\/([^"]+\.(?:js|css))"/g)].map((m) => m[1])
  const later = readdirSync(join(dist, 'assets'))
    .map((f) => `assets/${f}`)
    .filter((f) => /\.(js|css)$/.test(f) && !initial.includes(f))
  return { initial: initial.map((f) => [f, gz(f)]), later: later.map((f) => [f, gz(f)]) }
}

async function timeToInteractive(server, browser) {
  const context = await browser.newContext({ viewport: { width: 1366, height: 800 }, locale: 'vi-VN' })
  const page = await context.newPage()
  await page.goto(`${server.url}/`, { waitUntil: 'commit' })
  // Usable = the user-name field and the submit button are on screen and enabled.
  const handle = await page.waitForFunction(
    () => {
      const field = document.querySelector('input[autocomplete="username"]')
      const submit = document.querySelector('button[type="submit"]')
      return field && submit && !field.disabled && !submit.disabled && field.offsetParent !== null ? performance.now() : 0
    },
    null,
    { polling: 'raf', timeout: 30_000 },
  )
  const ms = await handle.jsonValue()
  await context.close()
  return ms
}

const runs = Number(process.argv[2] ?? 7)
const { initial, later } = bundleFigures()
const initialTotal = initial.reduce((s, [, n]) => s + n, 0)
console.log('initial load (gzip, level 9):')
for (const [f, n] of initial) console.log(`  ${f.padEnd(40)} ${kb(n)}`)
console.log(`  total ${kb(initialTotal)} (goal < 160 KB)`)
console.log(later.length ? 'loaded on first use (gzip):' : 'loaded on first use: none')
for (const [f, n] of later) console.log(`  ${f.padEnd(40)} ${kb(n)}`)
// The spreadsheet writer is fetched on the first export only.
const writerInitial = initial.some(([f]) => /exceljs/i.test(f) || readFileSync(join(dist, f), 'utf8').includes('xl/workbook.xml'))
console.log(`spreadsheet writer in the initial load: ${writerInitial ? 'YES' : 'no'} (goal no)`)
// The PDF, page-capture and Word writers come with the first print or export only.
const initialText = initial.map(([f]) => readFileSync(join(dist, f), 'utf8')).join('\n')
for (const [name, marker] of [['PDF writer', /jsPDF|\/Producer \(jsPDF/], ['page capture', /html2canvas/i], ['Word writer', /word\/document\.xml/]]) {
  console.log(`${name} in the initial load: ${marker.test(initialText) ? 'YES' : 'no'} (goal no)`)
}
// A page's own chunk (features/<page>/...Page), not the shared libraries.
const pages = later.filter(([f]) => /assets\/[A-Z][A-Za-z]*Page-[^/]+\.js$/.test(f))
if (pages.length) {
  const [f, n] = pages.reduce((a, b) => (b[1] > a[1] ? b : a))
  console.log(`largest page chunk (gzip): ${f} ${kb(n)} (goal < 150 KB)`)
}

const server = await startServer()
const browser = await launchBrowser()
try {
  await timeToInteractive(server, browser) // warm the server's file table and chromium
  const times = []
  for (let i = 0; i < runs; i++) times.push(await timeToInteractive(server, browser))
  times.sort((a, b) => a - b)
  const median = times[Math.floor(times.length / 2)]
  console.log(`sign-in page usable after (ms, fresh context each, ${runs} runs): median ${median.toFixed(0)}, ` +
    `min ${times[0].toFixed(0)}, max ${times[times.length - 1].toFixed(0)} (goal < 1000)`)
} finally {
  await browser.close()
  await server.stop()
}
