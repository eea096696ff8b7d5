import { beforeEach, describe, expect, it } from 'vitest'
import { useAuthStore } from './auth'
import { useAppStore } from './app'
import i18n from '../i18n'

const user = { id: 'u1', username: 'an', role: 'owner', full_name: 'An', must_change_password: false }

describe('stored session and preferences keep their exact shape', () => {
  beforeEach(() => {
    useAuthStore.getState().clear()
  })

  it('the session is stored as {state: {user, accessToken, refreshToken}, version: 0}', () => {
    useAuthStore.getState().setSession(user, 'acc', 'ref')
    expect(JSON.parse(localStorage.getItem('mervane-auth')!)).toEqual({
      state: { user, accessToken: 'acc', refreshToken: 'ref' },
      version: 0,
    })
    useAuthStore.getState().clear()
    expect(JSON.parse(localStorage.getItem('mervane-auth')!)).toEqual({
      state: { user: null, accessToken: null, refreshToken: null },
      version: 0,
    })
  })

  it('preferences are stored as {state: {theme, lang, sidebarCollapsed}, version: 0}', () => {
    useAppStore.getState().setTheme('dark')
    useAppStore.getState().setSidebarCollapsed(true)
    useAppStore.getState().setLang('en')
    expect(JSON.parse(localStorage.getItem('mervane-app-store')!)).toEqual({
      state: { theme: 'dark', lang: 'en', sidebarCollapsed: true },
      version: 0,
    })
    expect(document.documentElement.classList.contains('dark')).toBe(true)
    expect(i18n.language).toBe('en')
    useAppStore.getState().setTheme('light')
    expect(document.documentElement.classList.contains('dark')).toBe(false)
    useAppStore.getState().setLang('vi')
  })

  it('a stored session is read back at load', async () => {
    localStorage.setItem(
      'mervane-auth',
      JSON.stringify({ state: { user, accessToken: 'a2', refreshToken: 'r2' }, version: 0 }),
    )
    await useAuthStore.persist.rehydrate()
    expect(useAuthStore.getState().accessToken).toBe('a2')
    expect(useAuthStore.getState().user).toEqual(user)
  })
})
