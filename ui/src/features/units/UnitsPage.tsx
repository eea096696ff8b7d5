import { useCallback, useEffect, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Ruler } from 'lucide-react'
import { errorBody, isBlockedError } from '../../api/errors'
import { confirmAsk } from '../../stores/dialogs'
import { DataTable, type Column } from '../../components/DataTable'
import { PageHeader } from '../../components/Display'
import { AddButton } from '../../components/Button'
import { Input } from '../../components/Input'
import { SearchBox } from '../../components/SearchBox'
import { Switch } from '../../components/ConfirmDialog'
import { foldText } from '../../lib/format'
import { DocRowActions } from '../../components/document/rowCells'
import { MasterDialog, useStatusLine } from '../../components/master/parts'
import { addMustRound, createUnit, deleteUnit, fetchMustRound, fetchUnits, removeMustRound, renameUnit } from './api'
import { mustRoundEntry, type MustRound, type Unit } from './model'

export { mustRoundEntry } from './model'

/** The server's `error`, else its `message`, else the page's text. */
function unitErrorText(e: unknown, fallback: string): string {
  const b = errorBody(e)
  if (b && typeof b.error === 'string' && b.error) return b.error
  if (b && typeof b.message === 'string' && b.message) return b.message
  return fallback
}

export function UnitsPage() {
  const { t } = useTranslation()
  const k = (x: string, o?: Record<string, unknown>) => t(`md.units.${x}`, o ?? {})
  const status = useStatusLine()
  const dialogStatus = useStatusLine()
  const [units, setUnits] = useState<Unit[]>([])
  const [loading, setLoading] = useState(true)
  const [loadError, setLoadError] = useState<string | null>(null)
  const [mustRound, setMustRound] = useState<MustRound[]>([])
  const [busy, setBusy] = useState<Set<string>>(new Set())
  const [search, setSearch] = useState('')
  const [form, setForm] = useState<{ id?: string; name: string } | null>(null)
  const [nameError, setNameError] = useState('')
  const [saving, setSaving] = useState(false)

  const loadUnits = useCallback(async () => {
    setLoading(true)
    setLoadError(null)
    try {
      setUnits(await fetchUnits())
    } catch (e) {
      setLoadError(unitErrorText(e, t('errors.loadData')))
    } finally {
      setLoading(false)
    }
  }, [t])
  const loadMustRound = useCallback(async () => {
    try {
      setMustRound(await fetchMustRound())
    } catch {
      /* switches show off; the next toggle reloads */
    }
  }, [])
  useEffect(() => {
    void loadUnits()
    void loadMustRound()
  }, [loadUnits, loadMustRound])

  const shown = useMemo(() => {
    const q = foldText(search)
    return q ? units.filter((u) => foldText(String(u.name ?? '')).includes(q)) : units
  }, [units, search])

  const toggleRound = async (u: Unit) => {
    setBusy((b) => new Set(b).add(u.id))
    try {
      const entry = mustRoundEntry(mustRound, u.name)
      if (entry) await removeMustRound(entry.id)
      else await addMustRound(u.name)
    } catch (e) {
      if (!isBlockedError(e)) status.show(unitErrorText(e, k('errSave')))
    } finally {
      await loadMustRound()
      setBusy((b) => {
        const next = new Set(b)
        next.delete(u.id)
        return next
      })
    }
  }
  const save = async () => {
    if (!form) return
    if (!form.name.trim()) return setNameError(k('errName'))
    setSaving(true)
    try {
      if (form.id) await renameUnit(form.id, form.name.trim())
      else await createUnit(form.name.trim())
      setForm(null)
      await loadUnits()
      await loadMustRound()
    } catch (e) {
      if (!isBlockedError(e)) dialogStatus.show(unitErrorText(e, k('errSave')))
    } finally {
      setSaving(false)
    }
  }
  const remove = async (u: Unit) => {
    if (!(await confirmAsk(k('deleteConfirm', { name: u.name }), { title: k('deleteTitle'), variant: 'destructive' })))
      return
    try {
      await deleteUnit(u.id)
      await loadUnits()
    } catch (e) {
      if (!isBlockedError(e)) status.show(unitErrorText(e, k('errDelete')))
    }
  }
  const open = (u: Unit | null) => {
    setNameError('')
    setForm(u ? { id: u.id, name: u.name } : { name: '' })
  }

  const columns: Column<Unit>[] = [
    { key: 'name', title: k('colName') },
    {
      key: 'must_round',
      title: k('colMustRound'),
      sortable: false,
      render: (_v, u) => (
        <span title={k('mustRoundTip')} className="inline-flex" onClick={(e) => e.stopPropagation()}>
          <Switch
            checked={!!mustRoundEntry(mustRound, u.name)}
            disabled={busy.has(u.id)}
            label={`${k('colMustRound')}: ${u.name}`}
            onChange={() => void toggleRound(u)}
          />
        </span>
      ),
    },
    {
      key: 'actions',
      render: (_v, u) => <DocRowActions name={u.name} onEdit={() => open(u)} onDelete={() => void remove(u)} />,
    },
  ]

  return (
    <div>
      <PageHeader
        icon={Ruler}
        title={k('title')}
        subtitle={k('subtitle')}
        actions={<AddButton onClick={() => open(null)}>{k('add')}</AddButton>}
      />
      <div className="filter-bar mb-3">
        <SearchBox value="" onChange={setSearch} placeholder={k('search')} />
      </div>
      {status.node}
      <DataTable
        tableId="units"
        hideColumnPicker
        columns={columns}
        rows={shown}
        loading={loading}
        error={loadError}
        onRetry={() => void loadUnits()}
        rowKey={(u) => u.id}
        onRowClick={open}
      />
      {form && (
        <MasterDialog
          size="sm"
          title={form.id ? k('editTitle') : k('add')}
          status={dialogStatus.node}
          saving={saving}
          onClose={() => setForm(null)}
          onSave={() => void save()}
        >
          <Input
            label={k('fName')}
            required
            autoFocus
            placeholder={k('fNamePlaceholder')}
            value={form.name}
            error={nameError || null}
            onChange={(e) => {
              setForm({ ...form, name: e.target.value })
              setNameError('')
            }}
            onKeyDown={(e) => e.key === 'Enter' && void save()}
          />
        </MasterDialog>
      )}
    </div>
  )
}
