// The pages at the most common laptop size (1366 x 768) and on a phone
// (390 x 844): every role column of the permissions matrix can be brought
// into view and ticked with the mouse, and the change-password dialog lies
// inside the window. Screenshots in light and dark under build/e2e-shots/.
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

  test('every role column of the permissions matrix can be reached and ticked with the mouse', { skip: PEOPLE_API }, async () => {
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

    // The pinned feature column is bounded: roles are visible beside it at once.
    const featureHead = matrix.getByRole('columnheader', { name: 'Chức năng', exact: true })
    const pinned = await boxOf(featureHead)
    assert.ok(pinned.width <= 320, `feature column ${pinned.width}px wide`)
    const box = await boxOf(matrix)
    assertInside(box, LAPTOP, 'the matrix')
    const firstRole = await boxOf(roleHead(matrix, roleLabels[0]))
    assert.ok(firstRole.x >= pinned.x + pinned.width - 1 && firstRole.x + firstRole.width <= box.x + box.width)
    // More roles than fit: the page says so with its scroll button.
    const right = page.getByRole('button', { name: 'Xem các vai trò bên phải' })
    assert.equal(await right.isEnabled(), true)

    for (const label of roleLabels) {
      const cell = matrix.getByRole('checkbox', { name: `${label} – Nhân viên – Xem` })
      // Bring the role into view with the page's own button, as a user would.
      for (let i = 0; i < 20; i++) {
        const b = await boxOf(cell)
        const visible = b.x >= pinned.x + pinned.width && b.x + b.width <= box.x + box.width
        if (visible) break
        await right.click()
        await page.waitForTimeout(400)
      }
      const b = await boxOf(cell)
      assert.ok(b.x >= pinned.x + pinned.width && b.x + b.width <= box.x + box.width, `${label} never came into view`)
      // Nothing pinned lies over the box: the mouse reaches the checkbox itself.
      const cx = b.x + b.width / 2
      const cy = b.y + b.height / 2
      const hit = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.getAttribute('aria-label') ?? '', [cx, cy])
      assert.equal(hit, `${label} – Nhân viên – Xem`)
      const before = await cell.isChecked()
      await page.mouse.click(cx, cy)
      assert.equal(await cell.isChecked(), !before, `${label} did not toggle`)
      // The role's header stays pinned above its column.
      const head = await boxOf(roleHead(matrix, label))
      assert.ok(head.y >= box.y && head.y < box.y + 60, `${label} header at ${head.y}`)
    }
    assert.equal(await page.getByRole('button', { name: 'Xem các vai trò bên phải' }).isDisabled(), true)

    // Scrolled down, the role header row still heads the box.
    await matrix.evaluate((el) => (el.scrollTop = el.scrollHeight))
    const lastLabel = roleLabels[roleLabels.length - 1]
    const head = await boxOf(roleHead(matrix, lastLabel))
    assert.ok(head.y >= box.y && head.y < box.y + 60, `header scrolled away: ${head.y}`)
    await shot(page, 'permissions-1366-scrolled-light')

    await page.emulateMedia({ colorScheme: 'dark' })
    await page.reload()
    await matrix.getByRole('checkbox', { name: `${roleLabels[0]} – Nhân viên – Xem` }).waitFor()
    await shot(page, 'permissions-1366-dark')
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
