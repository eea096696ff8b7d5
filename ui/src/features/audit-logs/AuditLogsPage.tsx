import { useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import type { TFunction } from 'i18next'
import { ScrollText } from 'lucide-react'
import { DataTable, type Column } from '../../components/DataTable'
import { DateField } from '../../components/DateField'
import { SelectField } from '../../components/SelectField'
import { RowDetailDialog } from '../../components/RowDetailDialog'
import { Badge, PageHeader } from '../../components/Display'
import { FIND_KEY, useFindKey } from '../../lib/findKey'
import { formatDate } from '../../lib/format'
import { useOnShownAgain } from '../../lib/pageVisible'
import { auditLoadError, fetchAuditLogs, type AuditEntry, type AuditUser } from './api'

export type { AuditEntry } from './api'

const LIMIT = 50
const actionVariant: Record<string, 'success' | 'warning' | 'destructive' | 'outline'> = {
  create: 'success',
  update: 'warning',
  delete: 'destructive',
  other: 'outline',
}

const userName = (u: { full_name?: string | null; username?: string | null; id?: string | null }) =>
  u.full_name || u.username || u.id || '—'

function timeText(s: number): string {
  if (!s) return ''
  const d = new Date((s + 7 * 3600) * 1000)
  const p2 = (n: number) => String(n).padStart(2, '0')
  return `${formatDate(s)} ${p2(d.getUTCHours())}:${p2(d.getUTCMinutes())}:${p2(d.getUTCSeconds())}`
}

interface AuditFilters {
  from: string
  to: string
  userId: string
  entityType: string
  action: string
}

const noFilters: AuditFilters = { from: '', to: '', userId: '', entityType: '', action: '' }

/** The typed search, applied 350 ms after the last keystroke; a new search goes back to page 1. */
function useSettledSearch(typed: string, setPage: (page: number) => void) {
  const [search, setSearch] = useState('')
  useEffect(() => {
    const id = setTimeout(() => {
      const v = typed.trim()
      setSearch((old) => {
        if (old !== v) setPage(1)
        return v
      })
    }, 350)
    return () => clearTimeout(id)
  }, [typed, setPage])
  return [search, setSearch] as const
}

/**
 * One page of entries under the filters, with the users and object types the
 * answer names for the pickers. A newer load discards an older answer that
 * arrives late; a failed load shows no rows, never the last page's.
 */
function useAuditEntries(page: number, filters: AuditFilters, search: string) {
  const [rows, setRows] = useState<AuditEntry[]>([])
  const [total, setTotal] = useState(0)
  const [types, setTypes] = useState<string[]>([])
  const [users, setUsers] = useState<AuditUser[]>([])
  const [loading, setLoading] = useState(true)
  const [error, setError] = useState<string | null>(null)
  const [tick, setTick] = useState(0)
  const seq = useRef(0)
  useOnShownAgain(() => setTick((n) => n + 1))
  const { from, to, userId, entityType, action } = filters

  useEffect(() => {
    const mine = ++seq.current
    setLoading(true)
    fetchAuditLogs({ page, limit: LIMIT, from, to, userId, entityType, action, search })
      .then((b) => {
        if (mine !== seq.current) return
        setRows(b.rows)
        setTotal(b.total)
        if (b.types) setTypes(b.types)
        if (b.users) setUsers(b.users)
        setError(null)
      })
      .catch((err) => {
        if (mine !== seq.current) return
        setRows([])
        setTotal(0)
        setError(auditLoadError(err))
      })
      .finally(() => {
        if (mine === seq.current) setLoading(false)
      })
  }, [page, from, to, userId, entityType, action, search, tick])

  return { rows, total, types, users, loading, error }
}

function auditColumns(t: TFunction): Column<AuditEntry>[] {
  return [
    { key: 'at', title: t('auditLogs.colTime'), width: 160, render: (v) => timeText(Number(v)) },
    {
      key: 'user',
      title: t('auditLogs.colUser'),
      render: (_v, r) => (
        <div>
          <div>{userName({ full_name: r.full_name, username: r.username, id: r.user_id })}</div>
          {r.full_name && r.username && <div className="text-xs text-muted-foreground">{r.username}</div>}
        </div>
      ),
    },
    {
      key: 'action',
      title: t('auditLogs.colAction'),
      render: (v) => {
        const a = String(v ?? '')
        return actionVariant[a] ? (
          <Badge variant={actionVariant[a]}>{t(`auditLogs.action.${a}`)}</Badge>
        ) : (
          <Badge variant="outline">{a}</Badge>
        )
      },
    },
    {
      key: 'entity_type',
      title: t('auditLogs.colObject'),
      render: (v, r) => (
        <div>
          <div>{v ? String(v) : '—'}</div>
          {r.doc_no && <div className="code-word font-mono text-xs">{r.doc_no}</div>}
        </div>
      ),
    },
    { key: 'summary', title: t('auditLogs.colSummary') },
    { key: 'ip', title: t('auditLogs.colIp'), render: (v) => <span className="font-mono">{v ? String(v) : '—'}</span> },
  ]
}

/** The three pickers of the filter bar: user, object type and action. */
function AuditPickers({
  filters,
  onFilter,
  users,
  types,
}: {
  filters: AuditFilters
  onFilter: (patch: Partial<AuditFilters>) => void
  users: AuditUser[]
  types: string[]
}) {
  const { t } = useTranslation()
  return (
    <>
      <SelectField
        label={t('auditLogs.colUser')}
        value={filters.userId}
        onChange={(userId) => onFilter({ userId })}
        options={[
          { value: '', label: t('auditLogs.allUsers') },
          ...users.map((u) => ({ value: u.id, label: userName(u) })),
        ]}
      />
      <SelectField
        label={t('auditLogs.colObject')}
        value={filters.entityType}
        onChange={(entityType) => onFilter({ entityType })}
        options={[{ value: '', label: t('auditLogs.allTypes') }, ...types.map((x) => ({ value: x, label: x }))]}
      />
      <SelectField
        label={t('auditLogs.colAction')}
        value={filters.action}
        searchable={false}
        onChange={(action) => onFilter({ action })}
        options={[
          { value: '', label: t('auditLogs.allActions') },
          ...['create', 'update', 'delete', 'other'].map((a) => ({ value: a, label: t(`auditLogs.action.${a}`) })),
        ]}
      />
    </>
  )
}

export function AuditLogsPage() {
  const { t } = useTranslation()
  const [typed, setTyped] = useState('')
  const searchBox = useRef<HTMLInputElement>(null)
  useFindKey(searchBox)
  const [filters, setFilters] = useState<AuditFilters>(noFilters)
  const [page, setPage] = useState(1)
  const [search, setSearch] = useSettledSearch(typed, setPage)
  const { rows, total, types, users, loading, error } = useAuditEntries(page, filters, search)
  const [detail, setDetail] = useState<AuditEntry | null>(null)

  const onFilter = (patch: Partial<AuditFilters>) => {
    setFilters((f) => ({ ...f, ...patch }))
    setPage(1)
  }
  const columns = auditColumns(t)

  return (
    <div>
      <PageHeader icon={ScrollText} title={t('auditLogs.title')} subtitle={t('auditLogs.subtitle')} />
      <div className="filter-bar mb-3">
        <div>
          <label htmlFor="audit-search">{t('common.search')}</label>
          <input
            id="audit-search"
            ref={searchBox}
            aria-keyshortcuts={FIND_KEY}
            type="search"
            value={typed}
            placeholder={t('auditLogs.searchPlaceholder')}
            onChange={(e) => setTyped(e.target.value)}
            className="mt-1 block h-9 min-w-[240px] rounded-lg border px-3"
          />
        </div>
        <DateField label={t('auditLogs.from')} value={filters.from} onChange={(from) => onFilter({ from })} />
        <DateField label={t('auditLogs.to')} value={filters.to} onChange={(to) => onFilter({ to })} />
        <AuditPickers filters={filters} onFilter={onFilter} users={users} types={types} />
        <button
          type="button"
          className="h-9 rounded-lg border px-3 hover:bg-accent"
          onClick={() => {
            setTyped('')
            setSearch('')
            setFilters(noFilters)
            setPage(1)
          }}
        >
          {t('auditLogs.clear')}
        </button>
      </div>
      {error && (
        <p
          role="alert"
          className="mb-3 rounded-lg border border-destructive/30 bg-destructive/10 px-3 py-2 text-sm text-destructive"
        >
          {error}
        </p>
      )}
      <DataTable
        tableId="audit-logs"
        columns={columns}
        rows={rows}
        loading={loading}
        rowKey={(r) => r.id}
        paging={{ page, limit: LIMIT, total, onPageChange: setPage }}
        onRowClick={setDetail}
      />
      <RowDetailDialog row={detail} columns={columns} onClose={() => setDetail(null)} />
    </div>
  )
}
