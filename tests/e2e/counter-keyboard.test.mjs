// The counter from the keyboard alone, at 1366×768: every quick dialog of
// a sale takes the focus, keeps the Tab, saves with Enter or Ctrl+S and
// gives the focus back to its picker; a phone typed without its spaces finds
// its customer; Ctrl+F goes to every list's search box; "Kết nối lại" has a
// key, and the "no server" under the lines goes once the server answers; a
// 40-line sale's PDF breaks its pages between blocks only; a document number
// stays whole in a list; a purchase line stays one row high with its last
// price under it.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { apiCall, startServer } from './support/server.mjs'
import { launchBrowser, openPage, shot, shotsDir } from './support/browser.mjs'

const OWNER = { full_name: 'Trần Minh Khoa', username: 'khoa', password: 'matkhau9' }
const LAPTOP = { width: 1366, height: 768 }

async function signIn(page, server) {
  await page.goto(`${server.url}/`)
  await page.getByLabel('Tên đăng nhập').fill(OWNER.username)
  await page.getByLabel('Mật khẩu').fill(OWNER.password)
  await page.getByRole('button', { name: 'Đăng nhập', exact: true }).click()
  await page.getByRole('button', { name: OWNER.full_name }).waitFor()
}

/** The accessible name of the focused element: its aria-label, its label, or its text. */
const focusedName = (page) =>
  page.evaluate(() => {
    const el = document.activeElement
    if (!el) return ''
    const byId = el.id ? document.querySelector(`label[for="${CSS.escape(el.id)}"]`)?.textContent : ''
    return (el.getAttribute('aria-label') || byId || el.textContent || '').replace(/\s*\*$/, '').trim()
  })

async function focusOn(page, name) {
  try {
    await page.waitForFunction(
      (want) => {
        const el = document.activeElement
        if (!el) return false
        const byId = el.id ? document.querySelector(`label[for="${CSS.escape(el.id)}"]`)?.textContent : ''
        return (el.getAttribute('aria-label') || byId || el.textContent || '').replace(/\s*\*$/, '').trim() === want
      },
      name,
      { timeout: 10_000 },
    )
  } catch {
    assert.fail(`the focus is on "${await focusedName(page)}", not on "${name}"`)
  }
}

const focusInside = (page, dialogName) =>
  page.evaluate((name) => {
    const box = [...document.querySelectorAll('[role="dialog"]')].find(
      (d) => document.getElementById(d.getAttribute('aria-labelledby') ?? '')?.textContent === name,
    )
    return !!box && box.contains(document.activeElement)
  }, dialogName)

/** A grey picture from pdftoppm (-gray): its width, height and one byte a pixel. */
function readPgm(path) {
  const buf = readFileSync(path)
  const head = buf.toString('latin1', 0, 64).match(/^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/)
  assert.ok(head, `${path} is no PGM`)
  const [whole, w, h] = head
  return { w: Number(w), h: Number(h), px: buf.subarray(whole.length) }
}

describe('the counter by keyboard', () => {
  let server
  let browser
  let page
  let token
  const ids = {}

  before(async () => {
    server = await startServer()
    assert.equal((await apiCall(server, 'POST', '/auth/register', OWNER)).status, 200)
    token = (await apiCall(server, 'POST', '/auth/login', OWNER)).json.access_token
    const post = async (path, body) => {
      const r = await apiCall(server, 'POST', path, body, token)
      assert.equal(r.status, 200, `${path}: ${r.text}`)
      return r.json.data
    }
    ids.wh = (await apiCall(server, 'GET', '/warehouses', undefined, token)).json.data[0].id
    ids.phuc = (await post('/customers', { name: 'Anh Phúc', phone: '0909 887 766' })).id
    // A long name takes the room of a list's narrow columns.
    ids.company = (await post('/customers', { name: 'Công ty TNHH Thương mại Dịch vụ Xuất nhập khẩu Hoàng Phúc Lộc Thịnh Vượng' })).id
    ids.supplier = (await post('/suppliers', { name: 'Công ty Thực phẩm Sài Gòn' })).id
    ids.eggs = (await post('/products', { name: 'Trứng gà sạch', unit: 'vỉ', default_price: 38000, track_lot_serial: true, has_expiry: true })).id
    ids.products = []
    for (const [name, price] of [['Sữa tươi tiệt trùng 1L', 32000], ['Bánh quy bơ Danisa hộp thiếc', 125000], ['Nước mắm Phú Quốc 40 độ đạm', 42000], ['Mì tôm Hảo Hảo chua cay', 4500]])
      ids.products.push((await post('/products', { name, unit: 'cái', default_price: price })).id)
    // A purchase before: the next one shows its price under the line's price.
    await post('/purchases', {
      supplier_id: ids.supplier,
      order_date: Math.floor(Date.now() / 1000) - 86400,
      items: [{ product_id: ids.eggs, warehouse_id: ids.wh, unit: 'vỉ', quantity: 10, unit_price: 29000, lot_serial: 'TG-01', expires_at: Math.floor(Date.now() / 1000) + 90 * 86400 }],
    })
    assert.equal((await apiCall(server, 'PUT', '/settings', { allow_negative_stock: 'true' }, token)).status, 200)
    browser = await launchBrowser()
    ;({ page } = await openPage(browser, server, { viewport: LAPTOP }))
    await signIn(page, server)
  })
  after(async () => {
    await browser?.close()
    await server?.stop()
  })

  async function newSale() {
    await page.goto(`${server.url}/sales`)
    await page.getByRole('heading', { name: 'Bán hàng', level: 1 }).waitFor()
    await page.keyboard.press('Alt+n')
    const drawer = page.getByRole('dialog', { name: 'Tạo đơn bán hàng' })
    await drawer.getByRole('combobox', { name: 'Khách hàng', exact: true }).filter({ hasNotText: 'Đang tải...' }).waitFor()
    await drawer.getByRole('combobox', { name: 'Sản phẩm 1', exact: true }).filter({ hasNotText: 'Đang tải...' }).waitFor()
    return drawer
  }

  const dialogs = [
    {
      name: 'a customer by the phone typed in the customer picker',
      picker: 'Khách hàng',
      typed: '0909 888 777',
      title: 'Thêm khách hàng',
      first: 'Tên khách hàng',
      fill: [['type', 'Chú Tư']],
      save: 'Enter',
      shown: 'Chú Tư',
    },
    {
      name: 'a product typed in a line',
      picker: 'Sản phẩm 1',
      typed: 'Kẹo dừa Bến Tre',
      title: 'Thêm sản phẩm nhanh',
      // The name came from the picker and the unit has its default: the price is what is left.
      first: 'Giá bán',
      fill: [['type', '55000']],
      save: 'Control+s',
      shown: 'Kẹo dừa Bến Tre',
    },
    {
      name: 'a sales employee typed in the employee picker',
      picker: 'NV Sales',
      typed: 'Chị Lan',
      title: 'Thêm nhân viên sale',
      first: 'Email',
      fill: [['type', 'lan@cuahang.vn'], ['press', 'Tab'], ['type', 'banhang1']],
      save: 'Enter',
      shown: 'Chị Lan',
    },
  ]
  for (const d of dialogs) {
    test(`the quick dialog of ${d.name}, by keys alone`, async () => {
      const drawer = await newSale()
      const picker = drawer.getByRole('combobox', { name: d.picker, exact: true })
      await picker.focus()
      await page.keyboard.type(d.typed)
      // The creation entry is reached with the arrow only; Enter takes it.
      await page.keyboard.press('ArrowDown')
      await page.keyboard.press('Enter')
      const dialog = page.getByRole('dialog', { name: d.title })
      await dialog.waitFor()
      await focusOn(page, d.first)
      await shot(page, `counter-quick-${d.picker.replace(/\W+/g, '-')}-1366x768`)
      // Tab goes round inside the dialog, never out to the form or the sidebar.
      for (let i = 0; i < 8; i++) {
        await page.keyboard.press('Tab')
        assert.ok(await focusInside(page, d.title), `Tab ${i + 1} left the dialog for "${await focusedName(page)}"`)
      }
      // Escape closes it and gives the focus back to its picker.
      await page.keyboard.press('Escape')
      await dialog.waitFor({ state: 'detached' })
      await focusOn(page, d.picker)

      await page.keyboard.type(d.typed)
      await page.keyboard.press('ArrowDown')
      await page.keyboard.press('Enter')
      await dialog.waitFor()
      await focusOn(page, d.first)
      for (const [how, what] of d.fill) await (how === 'type' ? page.keyboard.type(what) : page.keyboard.press(what))
      await page.keyboard.press(d.save)
      await dialog.waitFor({ state: 'detached' })
      await picker.filter({ hasText: d.shown }).waitFor()
      await focusOn(page, d.picker)
      await page.keyboard.press('Escape')
      const leave = page.getByRole('alertdialog')
      if (await leave.isVisible().catch(() => false)) await leave.getByRole('button', { name: 'Bỏ thay đổi' }).click()
    })
  }

  test('a phone typed without its spaces finds its customer in the sale, and no second one is offered', async () => {
    const drawer = await newSale()
    await drawer.getByRole('combobox', { name: 'Khách hàng', exact: true }).focus()
    await page.keyboard.type('0909887766')
    await page.getByRole('option', { name: /Anh Phúc/ }).waitFor()
    assert.equal(await page.getByRole('button', { name: /^Thêm khách có SĐT/ }).count(), 0)
    await shot(page, 'counter-phone-digits-1366x768')
    await page.keyboard.press('Enter')
    await drawer.getByRole('combobox', { name: 'Khách hàng', exact: true }).filter({ hasText: 'Anh Phúc' }).waitFor()
    const found = (await apiCall(server, 'GET', '/customers?limit=50', undefined, token)).json.data
    assert.equal(found.filter((c) => c.phone?.replace(/\D/g, '') === '0909887766').length, 1)
    await page.keyboard.press('Escape')
    const leave = page.getByRole('alertdialog')
    if (await leave.isVisible().catch(() => false)) await leave.getByRole('button', { name: 'Bỏ thay đổi' }).click()
  })

  test('Ctrl+F goes to the search box of every list', async () => {
    const lists = [
      ['/customers', 'Khách hàng'],
      ['/suppliers', 'Nhà cung cấp'],
      ['/products', 'Sản phẩm'],
      ['/employees', 'Nhân viên'],
      ['/warehouses', 'Kho'],
      ['/units', 'Đơn vị tính'],
      ['/sales', 'Bán hàng'],
      ['/purchases', 'Mua hàng'],
      ['/receipts', 'Phiếu thu'],
      ['/transfers', 'Chuyển kho'],
      ['/quotations', 'Báo giá'],
      ['/audit-logs', 'Nhật ký'],
    ]
    for (const [path] of lists) {
      await page.goto(`${server.url}${path}`)
      const box = page.locator('main input[type="search"]').first()
      await box.waitFor()
      await page.locator('main h1').first().click()
      assert.notEqual(await box.evaluate((el) => el === document.activeElement), true, `${path}: the box had the focus already`)
      await page.keyboard.press('Control+f')
      await page.waitForFunction(() => document.activeElement?.matches('input[type="search"]'), undefined, { timeout: 5_000 }).catch(() => {})
      assert.equal(await box.evaluate((el) => el === document.activeElement), true, `${path}: Ctrl+F left the focus on "${await focusedName(page)}"`)
    }
  })

  test('"Kết nối lại" is reached by its key from an open form; "no server" goes once it answers', async () => {
    const drawer = await newSale()
    await drawer.getByRole('combobox', { name: 'Khách hàng', exact: true }).focus()
    await page.keyboard.type('phuc')
    await page.keyboard.press('Enter')
    await drawer.getByRole('combobox', { name: 'Sản phẩm 1', exact: true }).focus()
    await page.keyboard.type('mi tom')
    await page.keyboard.press('Enter')
    await drawer.getByRole('combobox', { name: 'ĐVT 1', exact: true }).filter({ hasText: 'cái' }).waitFor()
    await drawer.getByRole('textbox', { name: 'Số lượng 1' }).focus()
    await page.keyboard.type('5')

    // No server: every call goes unanswered.
    await page.route('**/api/**', (r) => r.abort('connectionrefused'))
    await page.keyboard.press('Control+s')
    const noServer = drawer.getByText('Không kết nối được máy chủ', { exact: false })
    await noServer.first().waitFor()
    const button = page.getByRole('button', { name: /^Kết nối lại/ })
    await button.waitFor()
    assert.equal(await button.getAttribute('aria-keyshortcuts'), 'Alt+R')
    assert.match(await button.textContent(), /Alt\+R/)
    await shot(page, 'counter-reconnect-key-1366x768')

    // The form keeps the Tab; the key reaches the button's check from inside it.
    await drawer.getByRole('textbox', { name: 'Số lượng 1' }).focus()
    await page.unroute('**/api/**')
    const asked = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/health', { timeout: 5_000 })
    await page.keyboard.press('Alt+r')
    await asked
    await button.waitFor({ state: 'detached' })
    await noServer.first().waitFor({ state: 'detached' })
    await focusOn(page, 'Số lượng 1')
    await drawer.getByRole('combobox', { name: 'Sản phẩm 1', exact: true }).filter({ hasText: 'Mì tôm Hảo Hảo' }).waitFor()
    await page.keyboard.press('Control+s')
    await drawer.waitFor({ state: 'detached' })
  })

  test('a 40-line sale prints to PDF pages that break between blocks only', async () => {
    const items = []
    for (let i = 0; i < 40; i++)
      items.push({ product_id: ids.products[i % 4], warehouse_id: ids.wh, unit: 'cái', quantity: 1 + (i % 7), unit_price: [32000, 125000, 42000, 4500][i % 4] })
    const r = await apiCall(server, 'POST', '/sales', {
      customer_id: ids.company,
      order_date: Math.floor(Date.now() / 1000),
      note: 'Giao hàng trước 10 giờ sáng thứ Bảy.\nGọi trước khi giao: anh Phúc 0909 887 766.',
      items,
    }, token)
    assert.equal(r.status, 200, r.text)
    const no = r.json.data.order_no
    ids.bigSale = no
    await page.goto(`${server.url}/sales?open=${encodeURIComponent(r.json.data.id)}`)
    const view = page.getByRole('dialog', { name: `Chi tiết đơn ${no}` })
    await view.getByRole('button', { name: 'PDF' }).waitFor()
    const pending = page.waitForEvent('download')
    await view.getByRole('button', { name: 'PDF' }).click()
    const file = await pending
    const dir = join(shotsDir, 'sale-40-lines-pdf')
    mkdirSync(dir, { recursive: true })
    const pdfPath = join(dir, 'sale.pdf')
    writeFileSync(pdfPath, readFileSync(await file.path()))
    for (const f of readdirSync(dir)) if (f.endsWith('.pgm')) writeFileSync(join(dir, f), '')
    execFileSync('pdftoppm', ['-gray', '-r', '150', pdfPath, join(dir, 'page')])
    const pages = readdirSync(dir).filter((f) => /^page-\d+\.pgm$/.test(f)).sort()
    assert.ok(pages.length >= 2, `${pages.length} page(s)`)
    // A break through a block leaves ink on the last drawn rows of a page
    // (the marks over "GHI CHÚ"), or on the first rows of the next one (the
    // letters under them); between blocks both are paper, a cell's light
    // border or the table head's light ground.
    const DARK = 195
    const inkRows = (img, from, to) => {
      const rows = []
      for (let y = from; y < to; y++) {
        let dark = false
        for (let x = 0; x < img.w && !dark; x++) dark = img.px[y * img.w + x] < DARK
        if (dark) rows.push(y)
      }
      return rows
    }
    const lastDrawn = (img) => {
      for (let y = img.h - 1; y >= 0; y--)
        for (let x = 0; x < img.w; x++) if (img.px[y * img.w + x] < 245) return y
      return -1
    }
    for (const [i, name] of pages.entries()) {
      const img = readPgm(join(dir, name))
      if (i > 0) assert.deepEqual(inkRows(img, 0, 3), [], `page ${i + 1} opens inside a block`)
      if (i < pages.length - 1) {
        const last = lastDrawn(img)
        assert.deepEqual(inkRows(img, last - 1, last + 1), [], `page ${i + 1} ends inside a block (row ${last})`)
      }
    }
    execFileSync('pdftoppm', ['-png', '-r', '60', pdfPath, join(shotsDir, 'counter-sale-40-lines-pdf')])
  })

  test('a document number is never broken inside, in any list it is shown in', async () => {
    // The start page's recent orders and the sale list, at the laptop's width.
    for (const [path, where] of [['/', 'Đơn hàng gần đây'], ['/sales', 'Bán hàng']]) {
      await page.goto(`${server.url}${path}`)
      await page.getByText(where).first().waitFor()
      const cell = page.locator('main td').filter({ hasText: ids.bigSale }).first()
      await cell.waitFor()
      const lines = await cell.evaluate((td, no) => {
        const walk = document.createTreeWalker(td, NodeFilter.SHOW_TEXT)
        for (let n = walk.nextNode(); n; n = walk.nextNode()) {
          if (!n.textContent.includes(no)) continue
          const range = document.createRange()
          range.selectNodeContents(n)
          return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size
        }
        return 0
      }, ids.bigSale)
      assert.equal(lines, 1, `${path}: ${ids.bigSale} is drawn on ${lines} lines`)
    }
  })

  test('a purchase line stays one row high at 1366×768, its last price on one line, its expiry readable', async () => {
    await page.goto(`${server.url}/purchases`)
    await page.getByRole('heading', { name: 'Mua hàng', level: 1 }).waitFor()
    await page.keyboard.press('Alt+n')
    const drawer = page.getByRole('dialog', { name: 'Tạo đơn mua hàng' })
    const product = drawer.getByRole('combobox', { name: 'Sản phẩm 1', exact: true })
    await product.filter({ hasNotText: 'Đang tải...' }).waitFor()
    await product.focus()
    await page.keyboard.type('trung')
    await page.keyboard.press('Enter')
    await drawer.getByText(/^Giá mua lần trước: 29\.000/).waitFor()
    const box = await drawer.evaluate((dialog) => {
      const line = dialog.querySelector('tbody[data-line]')
      const hint = [...line.querySelectorAll('p')].find((p) => p.textContent.startsWith('Giá mua lần trước'))
      const expiry = line.querySelector('input[aria-label="Hạn dùng 1"]')
      const lineHeight = parseFloat(getComputedStyle(hint).lineHeight)
      return {
        line: line.querySelector('tr').getBoundingClientRect().height,
        hintLines: Math.round(hint.getBoundingClientRect().height / lineHeight),
        hintTitle: hint.title,
        placeholder: expiry?.placeholder,
        // The placeholder's width against the room the field leaves for text.
        placeholderFits: (() => {
          if (!expiry) return false
          const s = getComputedStyle(expiry)
          const c = document.createElement('canvas').getContext('2d')
          c.font = `${s.fontSize} ${s.fontFamily}`
          const room = expiry.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight)
          return c.measureText(expiry.placeholder).width <= room
        })(),
      }
    })
    await shot(page, 'counter-purchase-line-hint-1366x768')
    assert.equal(box.hintLines, 1, 'the last price wraps')
    assert.match(box.hintTitle, /^Giá mua lần trước: 29\.000\/vỉ \(Công ty Thực phẩm Sài Gòn, /)
    assert.ok(box.line <= 70, `the line's row is ${box.line}px high`)
    assert.equal(box.placeholder, 'dd/mm/yyyy')
    assert.ok(box.placeholderFits, 'the expiry field cuts its placeholder')
    await page.keyboard.press('Escape')
    const leave = page.getByRole('alertdialog')
    if (await leave.isVisible().catch(() => false)) await leave.getByRole('button', { name: 'Bỏ thay đổi' }).click()
  })
})
