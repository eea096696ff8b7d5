import { Fragment, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Check, ChevronLeft, ChevronRight, Pencil, Plus, Save, Shield, Trash2 } from 'lucide-react'
import { api, payload } from '../../api/client'
import { errorText } from '../../api/errors'
import { confirmAsk, toast } from '../../components/dialogs'
import { Button } from '../../components/Button'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { PageHeader } from '../../components/Display'
import { useLater } from '../../lib/useLater'
import {
  ACTIONS,
  allOn,
  buildMatrix,
  cellOf,
  entriesToSave,
  groupFeatures,
  roleKeyFromLabel,
  toggleCell,
  toggleColumn,
  type Action,
  type Entry,
  type Feature,
  type Matrix,
  type Role,
} from './matrix'

interface Catalogue {
  features: Feature[]
  roles: Role[]
  entries: Entry[]
}

function RoleDialog({ role, onClose, onDone }: { role: Role | null | 'new'; onClose: () => void; onDone: () => void }) {
  const { t } = useTranslation()
  const isNew = role === 'new'
  const [label, setLabel] = useState('')
  const [key, setKey] = useState('')
  const [keyEdited, setKeyEdited] = useState(false)
  const [error, setError] = useState('')
  const [busy, setBusy] = useState(false)
  useEffect(() => {
    setLabel(role && role !== 'new' ? role.label : '')
    setKey('')
    setKeyEdited(false)
    setError('')
  }, [role])
  if (!role) return null

  const submit = async () => {
    if (isNew) {
      if (!label.trim() || !key.trim()) return setError(t('master.permissions.errRoleRequired'))
    } else if (!label.trim()) return setError(t('master.permissions.errRoleLabelRequired'))
    setBusy(true)
    try {
      if (isNew) await api.post('/roles', { key: key.trim(), label: label.trim() })
      else await api.put(`/roles/${encodeURIComponent(role.key)}`, { label: label.trim() })
      onDone()
    } catch (err) {
      setError(errorText(err, t(isNew ? 'master.permissions.errCreateRole' : 'master.permissions.errEditRole')))
    } finally {
      setBusy(false)
    }
  }

  return (
    <Modal
      open
      onClose={onClose}
      size="sm"
      title={t(isNew ? 'master.permissions.modalCreateRoleTitle' : 'master.permissions.modalEditRoleTitle')}
      footer={
        <>
          <Button variant="outline" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button loading={busy} onClick={() => void submit()}>
            {isNew ? t('master.permissions.createRoleBtn') : t('common.save')}
          </Button>
        </>
      }
    >
      <div className="space-y-3">
        <Input
          autoFocus
          label={t('master.permissions.promptNewRoleLabel')}
          value={label}
          onChange={(e) => {
            setLabel(e.target.value)
            if (isNew && !keyEdited) setKey(roleKeyFromLabel(e.target.value))
          }}
        />
        {isNew ? (
          <Input
            label={t('master.permissions.promptNewRoleKey')}
            value={key}
            onChange={(e) => {
              setKeyEdited(true)
              setKey(e.target.value)
            }}
          />
        ) : (
          <p className="text-xs text-muted-foreground">{t('master.permissions.editRoleKeyHint', { key: role.key })}</p>
        )}
        {error && (
          <p role="alert" className="text-sm text-destructive">
            {error}
          </p>
        )}
      </div>
    </Modal>
  )
}

/** Which sides of a horizontally scrolled box still hide content. */
function useHiddenSides(ref: React.RefObject<HTMLDivElement | null>, deps: unknown[]) {
  const [sides, setSides] = useState({ left: false, right: false })
  useLayoutEffect(() => {
    const el = ref.current
    if (!el) return
    const measure = () => {
      // The second header row sits right under the first, whatever its height.
      const first = el.querySelector('thead tr')
      if (first) el.style.setProperty('--perm-head-1', `${first.getBoundingClientRect().height}px`)
      const left = el.scrollLeft > 1
      const right = el.scrollLeft + el.clientWidth < el.scrollWidth - 1
      setSides((s) => (s.left === left && s.right === right ? s : { left, right }))
    }
    measure()
    el.addEventListener('scroll', measure, { passive: true })
    const ro = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure)
    ro?.observe(el)
    window.addEventListener('resize', measure)
    return () => {
      el.removeEventListener('scroll', measure)
      ro?.disconnect()
      window.removeEventListener('resize', measure)
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps)
  return sides
}

export function PermissionsPage() {
  const { t } = useTranslation()
  const [cat, setCat] = useState<Catalogue>({ features: [], roles: [], entries: [] })
  const [matrix, setMatrix] = useState<Matrix>({})
  const [saving, setSaving] = useState(false)
  const [saved, setSaved] = useState(false)
  const later = useLater()
  const [dialog, setDialog] = useState<Role | null | 'new'>(null)

  const load = useCallback(async () => {
    try {
      const res = await api.get('/permissions')
      const body = (payload<Partial<Catalogue>>(res.data) ?? {}) as Partial<Catalogue>
      const next = { features: body.features ?? [], roles: body.roles ?? [], entries: body.entries ?? [] }
      setCat(next)
      setMatrix(buildMatrix(next.entries))
    } catch {
      setCat({ features: [], roles: [], entries: [] })
      setMatrix({})
    }
  }, [])
  useEffect(() => {
    void load()
  }, [load])

  const actionName = (a: Action) => t(`master.permissions.action_${a}`)

  // The role columns are wider than a laptop screen: the feature column stays
  // pinned, the box scrolls sideways, and buttons plus edge shadows show that
  // more roles lie beyond the visible ones.
  const scroller = useRef<HTMLDivElement>(null)
  const hidden = useHiddenSides(scroller, [cat.roles.length, cat.features.length])
  const scrollRoles = (dir: 1 | -1) => {
    const el = scroller.current
    if (!el) return
    const pinned = el.querySelector<HTMLElement>('.perm-feature')?.offsetWidth ?? 0
    const step = Math.max(120, el.clientWidth - pinned - 48)
    el.scrollBy({ left: dir * step, behavior: 'smooth' })
  }

  const save = async () => {
    setSaving(true)
    try {
      const entries = entriesToSave(matrix, cat.roles, cat.features)
      await api.put('/permissions', { entries })
      setMatrix(buildMatrix(entries))
      setSaved(true)
      later(() => setSaved(false), 2_500)
    } catch (err) {
      toast(errorText(err, t('master.permissions.errSave')), 'error', 3_000)
    } finally {
      setSaving(false)
    }
  }

  const remove = async (r: Role) => {
    const yes = await confirmAsk(t('master.permissions.deleteRoleConfirm', { label: r.label }), {
      title: t('master.permissions.deleteRoleTooltip'),
      variant: 'destructive',
    })
    if (!yes) return
    try {
      await api.delete(`/roles/${encodeURIComponent(r.key)}`)
      await load()
    } catch (err) {
      toast(errorText(err, t('master.permissions.errDeleteRole')), 'error')
    }
  }

  const groups = groupFeatures(cat.features)
  return (
    <div>
      <PageHeader
        icon={Shield}
        title={t('master.permissions.title')}
        subtitle={t('master.permissions.subtitle')}
        actions={
          <>
            {saved && (
              <span role="status" className="inline-flex items-center gap-1 text-sm text-success">
                <Check className="h-4 w-4" aria-hidden />
                {t('master.permissions.saved')}
              </span>
            )}
            <Button variant="outline" onClick={() => setDialog('new')}>
              <Plus className="h-4 w-4" aria-hidden />
              {t('master.permissions.addRoleBtn')}
            </Button>
            <Button loading={saving} onClick={() => void save()}>
              <Save className="h-4 w-4" aria-hidden />
              {t('master.permissions.saveBtn')}
            </Button>
          </>
        }
      />
      <p className="mb-1 text-xs text-muted-foreground">
        {t('master.permissions.actionsLegend', {
          view: actionName('view'),
          add: actionName('add'),
          edit: actionName('edit'),
          del: actionName('delete'),
        })}
      </p>
      <div className="mb-3 flex items-end justify-between gap-3">
        <p className="text-xs text-muted-foreground">{t('master.permissions.defaultCellLegend')}</p>
        {(hidden.left || hidden.right) && (
          <div className="flex shrink-0 gap-1">
            <Button
              size="sm"
              variant="outline"
              disabled={!hidden.left}
              aria-label={t('master.permissions.scrollLeft')}
              title={t('master.permissions.scrollLeft')}
              onClick={() => scrollRoles(-1)}
            >
              <ChevronLeft className="h-4 w-4" aria-hidden />
            </Button>
            <Button
              size="sm"
              variant="outline"
              disabled={!hidden.right}
              aria-label={t('master.permissions.scrollRight')}
              title={t('master.permissions.scrollRight')}
              onClick={() => scrollRoles(1)}
            >
              <ChevronRight className="h-4 w-4" aria-hidden />
            </Button>
          </div>
        )}
      </div>
      <div className="relative">
        <div
          ref={scroller}
          role="region"
          aria-label={t('master.permissions.title')}
          tabIndex={0}
          className="tbl-wrap perm-matrix"
        >
          <table className="tbl tbl-compact">
            <thead>
              <tr>
                <th rowSpan={2} scope="col" className="perm-feature perm-corner">
                  {t('master.permissions.colFeature')}
                </th>
                {cat.roles.map((r) => (
                  <th key={r.key} colSpan={4} scope="colgroup" className="perm-role border-l text-center">
                    <span className="inline-flex items-center gap-1">
                      {r.label}
                      {!r.is_system && (
                        <>
                          <button
                            type="button"
                            aria-label={`${t('master.permissions.modalEditRoleTitle')}: ${r.label}`}
                            className="rounded p-0.5 hover:bg-accent"
                            onClick={() => setDialog(r)}
                          >
                            <Pencil className="h-3 w-3" />
                          </button>
                          <button
                            type="button"
                            aria-label={`${t('master.permissions.deleteRoleTooltip')}: ${r.label}`}
                            className="rounded p-0.5 text-destructive hover:bg-accent"
                            onClick={() => void remove(r)}
                          >
                            <Trash2 className="h-3 w-3" />
                          </button>
                        </>
                      )}
                    </span>
                  </th>
                ))}
              </tr>
              <tr>
                {cat.roles.map((r) =>
                  ACTIONS.map((a) => {
                    const on = allOn(matrix, r.key, cat.features, a)
                    return (
                      <th key={`${r.key}-${a}`} scope="col" className={`text-center ${a === 'view' ? 'border-l' : ''}`}>
                        <button
                          type="button"
                          aria-pressed={on}
                          aria-label={`${t('master.permissions.bulkOn', { action: actionName(a) })} (${r.label})`}
                          title={t('master.permissions.bulkOn', { action: actionName(a) })}
                          onClick={() => setMatrix((m) => toggleColumn(m, r.key, cat.features, a))}
                          className={`rounded px-1 ${on ? 'bg-primary/15 text-primary' : ''}`}
                        >
                          {t(`master.permissions.short_${a}`)}
                        </button>
                      </th>
                    )
                  }),
                )}
              </tr>
            </thead>
            <tbody>
              {groups.map((g) => (
                <Fragment key={g.group}>
                  <tr>
                    <th colSpan={1 + cat.roles.length * 4} scope="rowgroup" className="perm-group bg-muted text-left">
                      <span className="sticky left-2">{g.group}</span>
                    </th>
                  </tr>
                  {g.features.map((f) => (
                    <tr key={f.key}>
                      <th scope="row" className="perm-feature text-left font-normal">
                        <span className="block text-sm text-foreground">{f.label}</span>
                        {f.hint && <span className="block text-[11px] text-muted-foreground">{f.hint}</span>}
                      </th>
                      {cat.roles.map((r) =>
                        ACTIONS.map((a) => {
                          const c = cellOf(matrix, r.key, f.key)
                          return (
                            <td key={`${r.key}-${a}`} className={`text-center ${a === 'view' ? 'border-l' : ''}`}>
                              <input
                                type="checkbox"
                                aria-label={`${r.label} – ${f.label} – ${actionName(a)}`}
                                checked={c[a]}
                                title={
                                  c.explicit
                                    ? undefined
                                    : t('master.permissions.defaultCellTooltip', { action: actionName(a) })
                                }
                                data-default={c.explicit ? undefined : 'true'}
                                className={c.explicit ? '' : 'opacity-40 outline-1 outline-dashed outline-offset-1'}
                                onChange={() => setMatrix((m) => toggleCell(m, r.key, f.key, a))}
                              />
                            </td>
                          )
                        }),
                      )}
                    </tr>
                  ))}
                </Fragment>
              ))}
            </tbody>
          </table>
        </div>
        {hidden.left && <div aria-hidden className="perm-edge perm-edge-left" />}
        {hidden.right && <div aria-hidden className="perm-edge perm-edge-right" />}
      </div>
      <p className="mt-3 text-xs text-muted-foreground">{t('master.permissions.footer')}</p>
      <RoleDialog
        role={dialog}
        onClose={() => setDialog(null)}
        onDone={() => {
          setDialog(null)
          void load()
        }}
      />
    </div>
  )
}
