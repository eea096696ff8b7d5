import { Fragment, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Check, ChevronLeft, ChevronRight, Pencil, Plus, Save, Shield, Trash2 } from 'lucide-react'
import { createRole, deleteRole, fetchCatalogue, renameRole, saveEntries, type Catalogue } from './api'
import { errorText } from '../../api/errors'
import { confirmAsk, toast } from '../../stores/dialogs'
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
  type Matrix,
  type Role,
} from './matrix'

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
      if (isNew) await createRole(key.trim(), label.trim())
      else await renameRole(role.key, label.trim())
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

// The narrowest a role may be drawn: four ticks with their short heads.
const ROLE_MIN_PX = 168

/**
 * How many role columns fit beside the pinned feature column of the box, so
 * that the matrix pages its roles instead of scrolling sideways. Null until
 * the box is measured (and where nothing is laid out): every role is shown.
 */
function useRolesThatFit(ref: React.RefObject<HTMLDivElement | null>): number | null {
  const [fit, setFit] = useState<number | null>(null)
  useLayoutEffect(() => {
    const el = ref.current
    if (!el) return
    const measure = () => {
      // The second header row sits right under the first, whatever its height.
      const first = el.querySelector('thead tr')
      if (first) el.style.setProperty('--perm-head-1', `${first.getBoundingClientRect().height}px`)
      const pinned = el.querySelector<HTMLElement>('.perm-feature')?.offsetWidth ?? 0
      const n = el.clientWidth > 0 ? Math.max(1, Math.floor((el.clientWidth - pinned) / ROLE_MIN_PX)) : null
      setFit((old) => (old === n ? old : n))
    }
    measure()
    const ro = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure)
    ro?.observe(el)
    window.addEventListener('resize', measure)
    return () => {
      ro?.disconnect()
      window.removeEventListener('resize', measure)
    }
  }, [ref])
  return fit
}

type ActionName = (a: Action) => string

/** The role heads, each with its rename and delete when not a built-in role, then each action's column switch. */
function MatrixHead({
  roles,
  matrix,
  features,
  actionName,
  onMatrix,
  onEdit,
  onRemove,
}: {
  roles: Role[]
  matrix: Matrix
  features: Catalogue['features']
  actionName: ActionName
  onMatrix: (change: (m: Matrix) => Matrix) => void
  onEdit: (r: Role) => void
  onRemove: (r: Role) => void
}) {
  const { t } = useTranslation()
  return (
    <thead>
      <tr>
        <th rowSpan={2} scope="col" className="perm-feature perm-corner">
          {t('master.permissions.colFeature')}
        </th>
        {roles.map((r) => (
          <th key={r.key} colSpan={4} scope="colgroup" className="perm-role border-l text-center">
            <span className="inline-flex items-center gap-1">
              {r.label}
              {!r.is_system && (
                <>
                  <button
                    type="button"
                    aria-label={`${t('master.permissions.modalEditRoleTitle')}: ${r.label}`}
                    className="rounded p-0.5 hover:bg-accent"
                    onClick={() => onEdit(r)}
                  >
                    <Pencil className="h-3 w-3" />
                  </button>
                  <button
                    type="button"
                    aria-label={`${t('master.permissions.deleteRoleTooltip')}: ${r.label}`}
                    className="rounded p-0.5 text-destructive hover:bg-accent"
                    onClick={() => onRemove(r)}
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
        {roles.map((r) =>
          ACTIONS.map((a) => {
            const on = allOn(matrix, r.key, features, a)
            return (
              <th key={`${r.key}-${a}`} scope="col" className={`text-center ${a === 'view' ? 'border-l' : ''}`}>
                <button
                  type="button"
                  aria-pressed={on}
                  aria-label={`${t('master.permissions.bulkOn', { action: actionName(a) })} (${r.label})`}
                  title={t('master.permissions.bulkOn', { action: actionName(a) })}
                  onClick={() => onMatrix((m) => toggleColumn(m, r.key, features, a))}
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
  )
}

/** The features by group, one tick per role and action; a tick the role only has by default is drawn faint. */
function MatrixBody({
  roles,
  matrix,
  features,
  actionName,
  onMatrix,
}: {
  roles: Role[]
  matrix: Matrix
  features: Catalogue['features']
  actionName: ActionName
  onMatrix: (change: (m: Matrix) => Matrix) => void
}) {
  const { t } = useTranslation()
  return (
    <tbody>
      {groupFeatures(features).map((g) => (
        <Fragment key={g.group}>
          <tr>
            <th colSpan={1 + roles.length * 4} scope="rowgroup" className="perm-group bg-muted text-left">
              <span className="sticky left-2">{g.group}</span>
            </th>
          </tr>
          {g.features.map((f) => (
            <tr key={f.key}>
              <th scope="row" className="perm-feature text-left font-normal">
                <span className="block text-sm text-foreground">{f.label}</span>
                {f.hint && <span className="block text-[11px] text-muted-foreground">{f.hint}</span>}
              </th>
              {roles.map((r) =>
                ACTIONS.map((a) => {
                  const c = cellOf(matrix, r.key, f.key)
                  return (
                    <td key={`${r.key}-${a}`} className={`text-center ${a === 'view' ? 'border-l' : ''}`}>
                      <input
                        type="checkbox"
                        aria-label={`${r.label} – ${f.label} – ${actionName(a)}`}
                        checked={c[a]}
                        title={
                          c.explicit ? undefined : t('master.permissions.defaultCellTooltip', { action: actionName(a) })
                        }
                        data-default={c.explicit ? undefined : 'true'}
                        className={c.explicit ? '' : 'opacity-40 outline-1 outline-dashed outline-offset-1'}
                        onChange={() => onMatrix((m) => toggleCell(m, r.key, f.key, a))}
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
  )
}

/** "Roles n–m of k" and the two page buttons. */
function RolePager({
  from,
  perPage,
  total,
  onPage,
}: {
  from: number
  perPage: number
  total: number
  onPage: (dir: 1 | -1) => void
}) {
  const { t } = useTranslation()
  return (
    <div className="flex shrink-0 items-center gap-2">
      <span role="status" className="text-xs text-muted-foreground">
        {t('master.permissions.rolesShown', { from: from + 1, to: from + perPage, total })}
      </span>
      <Button
        size="sm"
        variant="outline"
        disabled={from === 0}
        aria-label={t('master.permissions.scrollLeft')}
        title={t('master.permissions.scrollLeft')}
        onClick={() => onPage(-1)}
      >
        <ChevronLeft className="h-4 w-4" aria-hidden />
      </Button>
      <Button
        size="sm"
        variant="outline"
        disabled={from + perPage >= total}
        aria-label={t('master.permissions.scrollRight')}
        title={t('master.permissions.scrollRight')}
        onClick={() => onPage(1)}
      >
        <ChevronRight className="h-4 w-4" aria-hidden />
      </Button>
    </div>
  )
}

/** The catalogue of features, roles and entries; a failed read shows an empty matrix, never a stale one. */
function useCatalogue() {
  const [cat, setCat] = useState<Catalogue>({ features: [], roles: [], entries: [] })
  const [matrix, setMatrix] = useState<Matrix>({})
  const load = useCallback(async () => {
    try {
      const next = await fetchCatalogue()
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
  return { cat, matrix, setMatrix, load }
}

export function PermissionsPage() {
  const { t } = useTranslation()
  const { cat, matrix, setMatrix, load } = useCatalogue()
  const [saving, setSaving] = useState(false)
  const [saved, setSaved] = useState(false)
  const later = useLater()
  const [dialog, setDialog] = useState<Role | null | 'new'>(null)

  const actionName = (a: Action) => t(`master.permissions.action_${a}`)

  // More roles than a laptop screen holds: the feature column stays, and the
  // roles are shown a page at a time that fits the box, never scrolled
  // sideways. The last page is filled from the end, so every page is as wide.
  const scroller = useRef<HTMLDivElement>(null)
  const fit = useRolesThatFit(scroller)
  const [firstRole, setFirstRole] = useState(0)
  const perPage = Math.min(fit ?? cat.roles.length, cat.roles.length)
  const from = Math.max(0, Math.min(firstRole, cat.roles.length - perPage))
  const shownRoles = cat.roles.slice(from, from + perPage)
  const paged = perPage < cat.roles.length
  const pageRoles = (dir: 1 | -1) => setFirstRole(Math.max(0, from + dir * perPage))

  const save = async () => {
    setSaving(true)
    try {
      const entries = entriesToSave(matrix, cat.roles, cat.features)
      await saveEntries(entries)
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
      await deleteRole(r.key)
      await load()
    } catch (err) {
      toast(errorText(err, t('master.permissions.errDeleteRole')), 'error')
    }
  }

  const grid = { roles: shownRoles, matrix, features: cat.features, actionName, onMatrix: setMatrix }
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
        {paged && <RolePager from={from} perPage={perPage} total={cat.roles.length} onPage={pageRoles} />}
      </div>
      <div
        ref={scroller}
        role="region"
        aria-label={t('master.permissions.title')}
        tabIndex={0}
        className="tbl-wrap perm-matrix"
      >
        <table className="tbl tbl-compact">
          <MatrixHead {...grid} onEdit={setDialog} onRemove={(r) => void remove(r)} />
          <MatrixBody {...grid} />
        </table>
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
