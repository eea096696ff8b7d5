// The server calls of the settings page. Each answers the response body as
// read; the panels read their fields from it.
import { api, apiFetch } from '../../api/client'

const body = (res: { data: unknown }): unknown => res.data

/** The shop's details (name, address, tax code…). */
export const putCompanySettings = (fields: Record<string, unknown>) => api.put('/settings', fields).then(body)

/** The system settings, as stored texts. */
export const fetchSystemSettings = () => api.get('/settings/system').then(body)

/**
 * Changes some system settings. A change of the cost method or scope rebuilds
 * every stock average on the server: `slow` lets it take the time it needs.
 */
export const putSystemSettings = (fields: Record<string, unknown>, slow = false) =>
  (slow ? api.put('/settings/system', fields, { timeout: 0 }) : api.put('/settings/system', fields)).then(body)

export const fetchHealth = () => api.get('/health').then(body)
export const fetchLocalAddress = () => api.get('/system/local-ip').then(body)
export const fetchTunnelStatus = () => api.get('/tunnel/status').then(body)
export const startTunnel = () => api.post('/tunnel/start', {}).then(body)
export const stopTunnel = () => api.post('/tunnel/stop', {}).then(body)

/** What a cost recalculation would change, and the recalculation itself. */
export const fetchCostRecalcPreview = () => api.get('/tools/cost-recalc-preview').then(body)
export const recalculateCost = () => api.post('/tools/recalculate-cost', {}, { timeout: 0 }).then(body)

/** One of the repairs the admin tools run (a POST with no body, as long as it takes). */
export const runRepair = (path: string) => api.post(path, {}, { timeout: 0 }).then(body)

export const fetchVatRepairPreview = () => api.get('/tools/vat-repair/preview').then(body)
export const applyVatRepair = (saleOrderIds: string[], purchaseOrderIds: string[]) =>
  api
    .post(
      '/tools/vat-repair/apply',
      { sale_order_ids: saleOrderIds, purchase_order_ids: purchaseOrderIds },
      { timeout: 0 },
    )
    .then(body)

export const fetchBackups = () => api.get('/tools/backups').then(body)
export const fetchBackupConfig = () => api.get('/tools/backup-config').then(body)
export const makeBackup = () => api.post('/tools/backup', {}, { timeout: 0 }).then(body)
export const putBackupExtraDir = (dir: string | null) =>
  api.put('/tools/backup-config', { extra_dir: dir }, { timeout: 0 }).then(body)
/** The whole shop as one file to save elsewhere. */
export const fetchExportFile = () => apiFetch('/api/tools/export', { timeout: 0 })

/** Restores from an uploaded file, or from one of the server's own backups by name. */
export const restoreFromFile = (file: File) => {
  const form = new FormData()
  form.append('file', file)
  return api.post('/tools/restore', form, { timeout: 0 }).then(body)
}
export const restoreFromBackup = (name: string) =>
  api.post('/tools/backups/restore', { name }, { timeout: 0 }).then(body)
