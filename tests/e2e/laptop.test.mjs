// The pages at the most common laptop size (1366 x 768) and on a phone
// (390 x 844): the permissions matrix pages its roles instead of scrolling
// sideways, every role can be brought into view, ticked and saved, and the
// change-password dialog lies inside the window. Screenshots in light and dark under build/e2e-shots/.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { apiCall, startServer } from './support/server.mjs'
import { launchBrowser, openPage, shot, skipped } from './support/browser.mjs'

const OWNER = { full_name: 'Đỗ Thị Chủ', username: 'chu3', password: 'matkhau3' }
const EXTRA_ROLES = [
  { key: 'thu_ngan', label: 'Thu ngân ca tối' },
  { key: 'giao_hang', label: 'Giao hàng' },
]
const PEOPLE_API = skipped('people-api')
const LAPTOP = { width: 1366, height: 768 }
const PHONE = { width: 390, height: 844 }

async function signIn(page, server) {
  await page.goto(`${server.url}/`)
  await page.getByLabel('Tên đăng nhập').fill(OWNER.username)
  await page.getByLabel('Mật khẩu').fill(OWNER.password)
  await page.getByRole('button', { name: 'Đăng nhập', exact: true }).click()
  await page.getByRole('button', { name: OWNER.full_name }).waitFor()
}

// A role's header: its visible label (custom roles add rename and delete buttons).
const roleHead = (matrix, label) => matrix.getByRole('columnheader').filter({ hasText: label })

// The box of `locator` in viewport pixels.
const boxOf = async (locator) => {
  const b = await locator.boundingBox()
  assert.ok(b, 'element has no box')
  return b
}

function assertInside(b, viewport, what) {
  assert.ok(b.x >= 0 && b.y >= 0, `${what} starts outside the window: ${JSON.stringify(b)}`)
  assert.ok(b.x + b.width <= viewport.width + 0.5, `${what} ends right of the window: ${JSON.stringify(b)}`)
  assert.ok(b.y + b.height <= viewport.height + 0.5, `${what} ends below the window: ${JSON.stringify(b)}`)
}

describe('pages at laptop and phone size', () => {
  let server
  let browser
  let token

  before(async () => {
    server = await startServer()
    const made = await apiCall(server, 'POST', '/auth/register', OWNER)
    assert.equal(made.status, 200, made.text)
    token = made.json.access_token
    browser = await launchBrowser()
  })
  after(async () => {
    await browser?.close()
    await server?.stop()
  })

  test('the permissions matrix pages its roles at 1366: no sideways scroll, every role reached, ticked and saved', { skip: PEOPLE_API }, async () => {
    for (const r of EXTRA_ROLES) {
      const res = await apiCall(server, 'POST', '/roles', r, token)
      assert.equal(res.status, 200, res.text)
    }
    const roles = (await apiCall(server, 'GET', '/permissions', undefined, token)).json
    const roleLabels = (roles.data ?? roles).roles.map((r) => r.label)
    assert.ok(roleLabels.length >= 7, roleLabels.join(', '))

    const { page, problems } = await openPage(browser, server, { viewport: LAPTOP })
    await signIn(page, server)
    await page.goto(`${server.url}/permissions`)
    const matrix = page.getByRole('region', { name: 'Phân quyền theo vai trò' })
    await matrix.getByRole('checkbox', { name: `${roleLabels[0]} – Nhân viên – Xem` }).waitFor()
    await shot(page, 'permissions-1366-light')

    // The pinned feature column is bounded, and the box never scrolls
    // sideways: the roles that do not fit are a page away.
    const featureHead = matrix.getByRole('columnheader', { name: 'Chức năng', exact: true })
    const pinned = await boxOf(featureHead)
    assert.ok(pinned.width <= 320, `feature column ${pinned.width}px wide`)
    const box = await boxOf(matrix)
    assertInside(box, LAPTOP, 'the matrix')
    const sideways = () => matrix.evaluate((el) => ({ scroll: el.scrollWidth, client: el.clientWidth }))
    const left = page.getByRole('button', { name: 'Xem các vai trò bên trái' })
    const right = page.getByRole('button', { name: 'Xem các vai trò bên phải' })
    const shownPage = page.getByRole('status').filter({ hasText: /^Vai trò \d+–\d+ \/ \d+$/ })
    assert.equal(await left.isDisabled(), true)
    assert.equal(await right.isEnabled(), true)
    const firstPage = await shownPage.textContent()
    const perPage = Number(/–(\d+)/.exec(firstPage)[1])
    assert.ok(perPage >= 3 && perPage < roleLabels.length, firstPage)
    assert.equal(firstPage, `Vai trò 1–${perPage} / ${roleLabels.length}`)

    // Each role is brought in with the page's own button, as a user would,
    // and one of its cells ticked with the mouse; nothing sticks out of the box.
    const ticked = new Map()
    for (const label of roleLabels) {
      const cell = matrix.getByRole('checkbox', { name: `${label} – Nhân viên – Xem` })
      for (let i = 0; i < roleLabels.length && (await cell.count()) === 0; i++) await right.click()
      assert.equal(await cell.count(), 1, `${label} never came into view`)
      const { scroll, client } = await sideways()
      assert.ok(scroll <= client, `the matrix scrolls sideways: ${scroll}px in ${client}px`)
      const b = await boxOf(cell)
      assert.ok(b.x >= pinned.x + pinned.width && b.x + b.width <= box.x + box.width, `${label} lies outside the box`)
      // Nothing pinned lies over the box: the mouse reaches the checkbox itself.
      const cx = b.x + b.width / 2
      const cy = b.y + b.height / 2
      const hit = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.getAttribute('aria-label') ?? '', [cx, cy])
      assert.equal(hit, `${label} – Nhân viên – Xem`)
      const before = await cell.isChecked()
      await page.mouse.click(cx, cy)
      assert.equal(await cell.isChecked(), !before, `${label} did not toggle`)
      ticked.set(label, !before)
      // The role's header stands above its column, inside the box.
      const head = await boxOf(roleHead(matrix, label))
      assert.ok(head.y >= box.y && head.y < box.y + 60, `${label} header at ${head.y}`)
      assert.ok(head.x >= pinned.x + pinned.width - 1 && head.x + head.width <= box.x + box.width + 0.5, `${label} header outside the box`)
    }
    assert.equal(await right.isDisabled(), true)
    assert.equal(await left.isEnabled(), true)
    assert.equal(await shownPage.textContent(), `Vai trò ${roleLabels.length - perPage + 1}–${roleLabels.length} / ${roleLabels.length}`)
    await shot(page, 'permissions-1366-last-page-light')

    // The ticks of every page are saved, the roles out of sight included.
    const saved = page.waitForResponse((r) => r.url().endsWith('/api/permissions') && r.request().method() === 'PUT')
    await page.getByRole('button', { name: 'Lưu', exact: true }).click()
    assert.equal((await saved).status(), 200)
    const stored = (await apiCall(server, 'GET', '/permissions', undefined, token)).json
    const { roles: storedRoles, entries } = stored.data ?? stored
    for (const [label, on] of ticked) {
      const key = storedRoles.find((r) => r.label === label).key
      const entry = entries.find((e) => e.role === key && e.feature === 'master.employees')
      assert.equal(entry?.can_view, on, `${label}: ${JSON.stringify(entry)}`)
    }
    // Back to the first page with the other button.
    while (await left.isEnabled()) await left.click()
    assert.equal(await shownPage.textContent(), firstPage)

    // Scrolled down, the role header row still heads the box.
    await matrix.evaluate((el) => (el.scrollTop = el.scrollHeight))
    const head = await boxOf(roleHead(matrix, roleLabels[perPage - 1]))
    assert.ok(head.y >= box.y && head.y < box.y + 60, `header scrolled away: ${head.y}`)
    await shot(page, 'permissions-1366-scrolled-light')

    await page.emulateMedia({ colorScheme: 'dark' })
    await page.reload()
    await matrix.getByRole('checkbox', { name: `${roleLabels[0]} – Nhân viên – Xem` }).waitFor()
    await shot(page, 'permissions-1366-dark')
    assert.deepEqual(problems, [])
    await page.context().close()
  })

  test('at 1366 the lists keep to their box, long names take two lines, top amounts show, a lot line shows its product', async () => {
    const post = async (path, body) => {
      const r = await apiCall(server, 'POST', path, body, token)
      assert.equal(r.status, 200, `${path}: ${r.text}`)
      return r.json.data
    }
    const wh = (await post('/warehouses', { name: 'Kho Cửa Hàng Trung Tâm' })).id
    const wh2 = (await post('/warehouses', { name: 'Kho Tổng Bình Dương' })).id
    assert.equal((await apiCall(server, 'PUT', '/settings', { allow_negative_stock: 'true' }, token)).status, 200)
    const longName = 'Công ty TNHH Thương mại và Dịch vụ Tổng hợp Minh Đức Phát'
    const customer = (await post('/customers', { name: longName })).id
    const supplier = (await post('/suppliers', { name: 'Công ty TNHH Thương mại Dịch vụ Phúc Quân Miền Nam' })).id
    const eggs = (await post('/products', { name: 'Trứng gà sạch Ba Huân hộp 10 quả', unit: 'hộp', default_price: 38000, track_lot_serial: true })).id
    const lager = (await post('/products', { name: 'Bia Sài Gòn Lager lon 330ml', unit: 'lon', default_price: 15000 })).id
    const special = (await post('/products', { name: 'Bia Sài Gòn Special lon 330ml', unit: 'lon', default_price: 17000 })).id
    const now = Math.floor(Date.now() / 1000)
    for (let i = 0; i < 3; i++) {
      await post('/sales', {
        order_date: now - i * 86400,
        customer_id: customer,
        items: [
          { product_id: lager, unit: 'lon', quantity: 100, unit_price: 15000, warehouse_id: wh },
          { product_id: special, unit: 'lon', quantity: 3000, unit_price: 17000, warehouse_id: wh2 },
        ],
      })
      await post('/purchases', { order_date: now - i * 86400, supplier_id: supplier, supplier_invoice_no: `HD000123${i}`, items: [{ product_id: lager, unit: 'lon', quantity: 5000, unit_price: 12000, warehouse_id: wh }] })
    }
    const { page, problems } = await openPage(browser, server, { viewport: LAPTOP })
    await signIn(page, server)

    for (const [path, party] of [
      ['/sales', longName],
      ['/purchases', 'Công ty TNHH Thương mại Dịch vụ Phúc Quân Miền Nam'],
    ]) {
      await page.goto(`${server.url}${path}`)
      const cell = page.locator('tr[data-row] .cell-party').first()
      await cell.waitFor()
      const fit = await page.evaluate(() => {
        const wrap = document.querySelector('main .tbl-wrap')
        const name = document.querySelector('tr[data-row] .cell-party')
        return { over: wrap.scrollWidth - wrap.clientWidth, lines: name.getBoundingClientRect().height / parseFloat(getComputedStyle(name).lineHeight) }
      })
      await shot(page, `laptop-list-${path.slice(1)}-1366`)
      assert.ok(fit.over <= 0, `${path} scrolls sideways by ${fit.over}px`)
      assert.ok(fit.lines <= 2.1, `${path}: the party name takes ${fit.lines.toFixed(1)} lines`)
      assert.equal(await cell.getAttribute('title'), party)
    }

    await page.goto(`${server.url}/dashboard`)
    for (const title of ['Top khách hàng', 'Top sản phẩm']) {
      const card = page.locator('section', { has: page.getByRole('heading', { name: new RegExp(title) }) }).last()
      await card.locator('li').first().waitFor()
      const cut = await card.evaluate((el) => {
        const box = el.getBoundingClientRect()
        return [...el.querySelectorAll('li .tabular-nums')].filter((n) => n.getBoundingClientRect().right > box.right + 0.5).map((n) => n.textContent)
      })
      if (cut.length) await shot(page, 'laptop-dashboard-cut-1366')
      assert.deepEqual(cut, [], `${title}: amounts cut at the card's edge`)
    }
    await shot(page, 'laptop-dashboard-1366')

    // A sale line beside the lot column: the name shows whole enough to tell the two beers apart.
    await page.goto(`${server.url}/sales`)
    await page.getByRole('button', { name: 'Tạo đơn bán', exact: true }).click()
    const drawer = page.getByRole('dialog', { name: 'Tạo đơn bán hàng' })
    for (const [n, typed] of [
      [1, 'trung ga'],
      [2, 'lager'],
      [3, 'special'],
    ]) {
      if (n > 1) await drawer.getByRole('button', { name: 'Thêm dòng' }).click()
      await drawer.getByRole('combobox', { name: `Sản phẩm ${n}` }).click()
      await page.keyboard.type(typed)
      await page.keyboard.press('Enter')
    }
    await drawer.getByRole('columnheader', { name: 'Lot/Serial' }).waitFor()
    const shown = await drawer.evaluate((d) =>
      [...d.querySelectorAll('[data-col="product"] button[role="combobox"] > span')].map((s) => s.scrollHeight <= s.clientHeight + 1 && s.textContent),
    )
    await shot(page, 'laptop-sale-lines-1366')
    assert.deepEqual(shown, ['Trứng gà sạch Ba Huân hộp 10 quả', 'Bia Sài Gòn Lager lon 330ml', 'Bia Sài Gòn Special lon 330ml'])
    assert.deepEqual(problems, [])
    await page.context().close()
  })

  for (const [name, viewport] of [
    ['1366', LAPTOP],
    ['390', PHONE],
  ]) {
    test(`the change-password dialog lies inside a ${viewport.width}x${viewport.height} window`, async () => {
      const { page, problems } = await openPage(browser, server, { viewport })
      await signIn(page, server)
      for (const scheme of ['light', 'dark']) {
        await page.emulateMedia({ colorScheme: scheme })
        await page.reload()
        await page.getByRole('button', { name: OWNER.full_name }).click()
        await page.getByRole('menuitem', { name: 'Đổi mật khẩu' }).click()
        const dialog = page.getByRole('dialog', { name: 'Đổi mật khẩu' })
        await dialog.waitFor()
        assertInside(await boxOf(dialog), viewport, 'the dialog')
        assertInside(await boxOf(dialog.getByRole('heading', { name: 'Đổi mật khẩu' })), viewport, 'the title')
        for (const field of ['Mật khẩu hiện tại', 'Mật khẩu mới', 'Nhập lại mật khẩu mới']) {
          assertInside(await boxOf(dialog.getByLabel(field, { exact: true })), viewport, field)
        }
        assertInside(await boxOf(dialog.getByRole('button', { name: 'Đổi mật khẩu' })), viewport, 'the submit button')
        await shot(page, `password-dialog-${name}-${scheme}`)
        await page.keyboard.press('Escape')
        await dialog.waitFor({ state: 'detached' })
      }
      assert.deepEqual(problems, [])
      await page.context().close()
    })
  }
})
