import { useCallback, useEffect, useState } from 'react'
import { create } from 'zustand'
import { fetchSettings } from './settings'
import { shownUser, useAuthStore } from '../stores/auth'
import { rightsOf, usePermissionView } from '../stores/permissions'

/** Rights of the signed-in user; the sidebar fills the shared permission view. */
export function usePermissions() {
  const role = useAuthStore((s) => shownUser(s)?.role)
  const view = usePermissionView()
  return {
    canView: (feature?: string) => rightsOf(view, role, feature).canView,
    canAdd: (feature?: string) => rightsOf(view, role, feature).canAdd,
    loaded: view.loaded,
  }
}

interface SettingsCache {
  config: Record<string, string>
  loaded: boolean
  /** The last fetch failed; `config` then holds only what an earlier fetch or a save put there. */
  error: boolean
}
const useSettingsCache = create<SettingsCache>()(() => ({ config: {}, loaded: false, error: false }))
let settingsInFlight: Promise<boolean> | null = null

/**
 * One shared copy of the company settings; concurrent fetches share one
 * request. Resolves true when the settings were read, false when the read
 * failed, so a caller that writes them back can tell stored values from an
 * empty cache (never rejects: callers that only read may ignore it).
 */
export function fetchCompanySettings(): Promise<boolean> {
  if (!settingsInFlight) {
    settingsInFlight = fetchSettings()
      .then((raw) => {
        const config: Record<string, string> = {}
        for (const [k, v] of Object.entries(raw ?? {})) if (typeof v === 'string' && v !== '') config[k] = v
        useSettingsCache.setState({ config, loaded: true, error: false })
        return true
      })
      .catch(() => {
        useSettingsCache.setState({ error: true })
        return false
      })
      .finally(() => {
        settingsInFlight = null
      })
  }
  return settingsInFlight
}

/** The cached settings as they are now (after `fetchCompanySettings` resolved true: as stored). */
export function companySettings(): Record<string, string> {
  return useSettingsCache.getState().config
}

export function useCompanySettings() {
  const { config, loaded, error } = useSettingsCache()
  const ensureLoaded = useCallback(
    () => (useSettingsCache.getState().loaded ? Promise.resolve(true) : fetchCompanySettings()),
    [],
  )
  const applyOptimistic = useCallback((changes: Record<string, string>) => {
    const next = { ...useSettingsCache.getState().config }
    for (const [k, v] of Object.entries(changes)) {
      if (v === '') delete next[k]
      else next[k] = v
    }
    useSettingsCache.setState({ config: next })
  }, [])
  return { config, loaded, error, ensureLoaded, fetch: fetchCompanySettings, applyOptimistic }
}

/** Master pages allow typed codes when the setting is "true" or "1" (any case). */
export function useManualCodesAllowed(): boolean {
  const { config, ensureLoaded } = useCompanySettings()
  const [, force] = useState(0)
  useEffect(() => {
    void ensureLoaded().then(() => force((n) => n + 1))
  }, [ensureLoaded])
  return /^(true|1)$/i.test(config.allow_manual_master_codes ?? '')
}
