import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import type { TFunction } from 'i18next'
import { useNavigate } from 'react-router'
import { AlertCircle, Lock, LockOpen, RotateCw, Settings } from 'lucide-react'
import { errorText, showNotice } from '../../api/errors'
import { Button } from '../../components/Button'
import { DataTable, type Column } from '../../components/DataTable'
import { PageHeader } from '../../components/Display'
import { FieldLabel } from '../../components/Input'
import { NumberField } from '../../components/NumberField'
import { RowDetailDialog } from '../../components/RowDetailDialog'
import { SelectField } from '../../components/SelectField'
import { formatDateTime } from '../../lib/format'
import { shownUser, useAuthStore } from '../../stores/auth'
import type { PageEntry } from '../../lib/pageEntry'
import { answerRequest, fetchLockState, sendUnlockRequest, useTodaysDocuments } from './api'
import { VOUCHER_KINDS, voucherLabel, type LockStatus, type UnlockRequest } from './model'

export { VOUCHER_KINDS, voucherLabel, type LockStatus, type UnlockRequest } from './model'

const when = (s: number | null | undefined) => formatDateTime(s ?? 0) || '—'

const statusClass: Record<string, string> = {
  pending: 'bg-warning/10 text-warning',
  approved: 'bg-success/10 text-success',
  denied: 'bg-destructive/10 text-destructive',
  expired: 'bg-muted text-muted-foreground',
}
const statusKey: Record<string, string> = {
  pending: 'requestStatusPending',
  approved: 'requestStatusApproved',
  denied: 'requestStatusDenied',
  expired: 'requestStatusExpired',
}

function RequestForm({ onDone, onCancel }: { onDone: () => void; onCancel: () => void }) {
  const { t } = useTranslation()
  const [type, setType] = useState('sale')
  const [voucherId, setVoucherId] = useState('')
  const [reason, setReason] = useState('')
  const [busy, setBusy] = useState(false)
  const [err, setErr] = useState('')
  const kind = VOUCHER_KINDS.find((k) => k.type === type) ?? VOUCHER_KINDS[0]
  const docs = useTodaysDocuments(kind.path)
  const options = useMemo(
    () => docs.rows.map((r) => ({ value: String(r.id ?? ''), label: voucherLabel(kind, r) })),
    [docs.rows, kind],
  )
  const ready = reason.trim() !== '' && voucherId.trim() !== ''
  const send = async () => {
    setBusy(true)
    setErr('')
    try {
      const id = voucherId.trim()
      await sendUnlockRequest(type, id, reason)
      onDone()
    } catch (e) {
      setErr(errorText(e, t('operations.dailyLock.errGeneric')))
    } finally {
      setBusy(false)
    }
  }
  return (
    <section
      aria-label={t('operations.dailyLock.requestFormTitle')}
      className="mb-4 rounded-2xl border bg-card p-4 shadow-sm"
    >
      <h2 className="mb-3 font-semibold">{t('operations.dailyLock.requestFormTitle')}</h2>
      <div className="grid gap-3 sm:grid-cols-[14rem_1fr]">
        <SelectField
          label={t('operations.dailyLock.voucherType')}
          searchable={false}
          options={VOUCHER_KINDS.map((k) => ({ value: k.type, label: t(`operations.dailyLock.${k.label}`) }))}
          value={type}
          onChange={(v) => {
            setType(v)
            setVoucherId('')
          }}
        />
        <SelectField
          label={t('operations.dailyLock.voucher')}
          options={options}
          value={voucherId}
          loading={docs.loading}
          placeholder={
            options.length === 0 && !docs.loading
              ? t('operations.dailyLock.noVoucherToday')
              : t('operations.dailyLock.pickVoucher')
          }
          onChange={setVoucherId}
          onSearchChange={docs.search}
        />
      </div>
      <div className="mt-3">
        <FieldLabel htmlFor="unlock-reason" label={t('operations.dailyLock.reason')} />
        <textarea
          id="unlock-reason"
          rows={3}
          value={reason}
          placeholder={t('operations.dailyLock.placeholderReason')}
          onChange={(e) => setReason(e.target.value)}
          className="w-full rounded-lg border px-3 py-2 outline-none focus:border-primary"
        />
      </div>
      {err && (
        <p role="alert" className="mt-2 text-sm text-destructive">
          {err}
        </p>
      )}
      <div className="mt-3 flex justify-end gap-2">
        <Button variant="outline" onClick={onCancel}>
          {t('ui.cancel')}
        </Button>
        <Button disabled={!ready || busy} onClick={() => void send()}>
          {busy ? t('operations.dailyLock.submitting') : t('operations.dailyLock.submitBtn')}
        </Button>
      </div>
    </section>
  )
}

/**
 * The lock's state and the unlock requests, read together; a failed read
 * drops both, so the page never shows an old "open" banner or old rows as if
 * they were now. The grace minutes follow the shop's setting until the
 * approver changes them by hand.
 */
function useLockState(ownerOrAdmin: boolean) {
  const { t } = useTranslation()
  const [status, setStatus] = useState<LockStatus | null>(null)
  const [requests, setRequests] = useState<UnlockRequest[]>([])
  const [canApprove, setCanApprove] = useState(false)
  const [first, setFirst] = useState(true)
  const [loading, setLoading] = useState(true)
  const [error, setError] = useState<string | null>(null)
  const [grace, setGrace] = useState(30)
  const graceTouched = useRef(false)
  const seq = useRef(0)

  const load = useCallback(async () => {
    const n = ++seq.current
    setLoading(true)
    try {
      const { status: st, requests: rows, canApprove: approves } = await fetchLockState()
      if (n !== seq.current) return
      setStatus(st)
      setRequests(rows)
      setCanApprove(approves ?? ownerOrAdmin)
      if (!graceTouched.current && typeof st?.grace_minutes === 'number' && st.grace_minutes > 0)
        setGrace(st.grace_minutes)
      setError(null)
    } catch (e) {
      if (n !== seq.current) return
      setStatus(null)
      setRequests([])
      setError(errorText(e, t('errors.loadData')))
    } finally {
      if (n === seq.current) {
        setLoading(false)
        setFirst(false)
      }
    }
  }, [ownerOrAdmin, t])

  useEffect(() => {
    void load()
  }, [load])

  const graceByHand = (v: number) => {
    graceTouched.current = true
    setGrace(Math.round(v))
  }
  // An approval sends the minutes only once the approver has set them.
  const graceToSend = () => (graceTouched.current ? grace : undefined)
  return { status, requests, canApprove, first, loading, error, load, grace, graceByHand, graceToSend }
}

function requestColumns(t: TFunction, now: number): Column<UnlockRequest>[] {
  return [
    {
      key: 'requester_name',
      title: t('operations.dailyLock.colEmployee'),
      render: (_v, r) => <b>{r.requester_name || r.requested_by || ''}</b>,
    },
    {
      key: 'voucher_type',
      title: t('operations.dailyLock.colVoucher'),
      render: (_v, r) => {
        if (!r.voucher_type) return '—'
        const k = VOUCHER_KINDS.find((x) => x.type === r.voucher_type)
        return (
          <span>
            {k ? t(`operations.dailyLock.${k.label}`) : r.voucher_type}
            {r.voucher_id && <span className="ml-1 font-mono text-xs text-muted-foreground">{r.voucher_id}</span>}
          </span>
        )
      },
    },
    { key: 'reason', title: t('operations.dailyLock.colReason') },
    { key: 'created_at', title: t('operations.dailyLock.colCreated'), render: (v) => when(Number(v)) },
    {
      key: 'status',
      title: t('operations.dailyLock.colStatus'),
      render: (_v, r) => (
        <span className="inline-flex items-center gap-1">
          <span className={`rounded-full px-2 py-0.5 text-xs font-medium ${statusClass[r.status] ?? 'border'}`}>
            {statusKey[r.status] ? t(`operations.dailyLock.${statusKey[r.status]}`) : r.status}
          </span>
          {r.status === 'approved' && r.unlock_until ? (
            r.unlock_until > now ? (
              <span className="text-xs text-success">{t('operations.dailyLock.stillActive')}</span>
            ) : (
              <span className="text-xs text-muted-foreground">{t('operations.dailyLock.expiredFlag')}</span>
            )
          ) : null}
        </span>
      ),
    },
    {
      key: 'approver_name',
      title: t('operations.dailyLock.colApprover'),
      defaultHidden: true,
      render: (v) => (v ? String(v) : '—'),
    },
    {
      key: 'approved_at',
      title: t('operations.dailyLock.colApprovedAt'),
      defaultHidden: true,
      render: (v) => when(Number(v)),
    },
    {
      key: 'unlock_until',
      title: t('operations.dailyLock.colUnlockUntil'),
      defaultHidden: true,
      render: (v) => when(Number(v)),
    },
    { key: 'used_at', title: t('operations.dailyLock.colUsedAt'), defaultHidden: true, render: (v) => when(Number(v)) },
  ]
}

/** The approve and deny buttons of a pending request. */
function answerColumn(
  t: TFunction,
  act: (r: UnlockRequest, verb: 'approve' | 'deny') => Promise<void>,
): Column<UnlockRequest> {
  return {
    key: 'actions',
    width: 144,
    render: (_v, r) =>
      r.status === 'pending' ? (
        <span className="inline-flex gap-1" onClick={(e) => e.stopPropagation()}>
          <Button size="sm" onClick={() => void act(r, 'approve')}>
            {t('operations.dailyLock.approveBtn')}
          </Button>
          <Button size="sm" variant="outline" onClick={() => void act(r, 'deny')}>
            {t('operations.dailyLock.denyBtn')}
          </Button>
        </span>
      ) : null,
  }
}

function DailyLockHeader({ entry }: { entry?: PageEntry }) {
  const { t } = useTranslation()
  return (
    <PageHeader
      icon={entry?.icon ?? Lock}
      title={t('operations.dailyLock.title')}
      subtitle={t('operations.dailyLock.subtitle')}
    />
  )
}

function LockLoadError({ error, onRetry }: { error: string; onRetry: () => void }) {
  const { t } = useTranslation()
  return (
    <div
      role="alert"
      className="mb-4 flex flex-wrap items-center gap-3 rounded-2xl border border-destructive/40 bg-destructive/10 p-4"
    >
      <AlertCircle className="h-5 w-5 text-destructive" aria-hidden />
      <div className="flex-1">
        <p className="font-medium text-destructive">{t('errors.loadData')}</p>
        {error !== t('errors.loadData') && <p className="text-sm text-muted-foreground">{error}</p>}
      </div>
      <Button variant="outline" size="sm" onClick={onRetry}>
        <RotateCw className="h-3.5 w-3.5" aria-hidden />
        {t('ui.retry')}
      </Button>
    </div>
  )
}

/** The lock switched off in the settings: only an owner or admin is offered the way there. */
function LockOffBanner({ ownerOrAdmin }: { ownerOrAdmin: boolean }) {
  const { t } = useTranslation()
  const navigate = useNavigate()
  return (
    <section role="status" className="mb-4 flex flex-wrap items-center gap-3 rounded-2xl border bg-card p-4">
      <LockOpen className="h-5 w-5 text-muted-foreground" aria-hidden />
      <div className="flex-1">
        <p className="font-semibold">{t('operations.dailyLock.bannerOffTitle')}</p>
        <p className="text-sm text-muted-foreground">{t('operations.dailyLock.bannerDisabled')}</p>
      </div>
      {ownerOrAdmin && (
        <Button variant="outline" onClick={() => navigate('/settings')}>
          <Settings className="h-4 w-4" aria-hidden />
          {t('operations.dailyLock.openSettings')}
        </Button>
      )}
    </section>
  )
}

/** Locked or open now, from when; a clerk past the lock may ask for an unlock. */
function LockOnBanner({ status, offerAsk, onAsk }: { status: LockStatus; offerAsk: boolean; onAsk: () => void }) {
  const { t } = useTranslation()
  return (
    <section
      role="status"
      className={`mb-4 flex flex-wrap items-center gap-3 rounded-2xl border p-4 ${status.after_lock_now ? 'border-destructive/40 bg-destructive/10' : 'border-success/40 bg-success/10'}`}
    >
      {status.after_lock_now ? (
        <Lock className="h-5 w-5 text-destructive" aria-hidden />
      ) : (
        <LockOpen className="h-5 w-5 text-success" aria-hidden />
      )}
      <div className="flex-1">
        <p className={`font-semibold ${status.after_lock_now ? 'text-destructive' : 'text-success'}`}>
          {status.after_lock_now ? t('operations.dailyLock.bannerLocked') : t('operations.dailyLock.bannerOpen')}
        </p>
        <p className="text-sm text-muted-foreground">
          {t('operations.dailyLock.bannerLockFrom', { date: status.lock_time ?? '' })}
          {status.current_time ? ` · ${t('operations.dailyLock.bannerNow', { time: status.current_time })}` : ''}
        </p>
      </div>
      {status.after_lock_now && offerAsk && <Button onClick={onAsk}>{t('operations.dailyLock.requestBtn')}</Button>}
    </section>
  )
}

export function DailyLockPage({ entry }: { entry?: PageEntry }) {
  const { t } = useTranslation()
  const role = useAuthStore((s) => shownUser(s)?.role)
  const ownerOrAdmin = role === 'owner' || role === 'admin'
  const { status, requests, canApprove, first, loading, error, load, grace, graceByHand, graceToSend } =
    useLockState(ownerOrAdmin)
  const [asking, setAsking] = useState(false)
  const [detail, setDetail] = useState<UnlockRequest | null>(null)

  const act = async (r: UnlockRequest, verb: 'approve' | 'deny') => {
    try {
      await answerRequest(r.id, verb, graceToSend())
      void load()
    } catch (e) {
      showNotice(errorText(e, t('operations.common.errSave')), 'error')
    }
  }

  const columns = requestColumns(t, Date.now() / 1000)
  if (canApprove) columns.push(answerColumn(t, act))

  if (first && loading) {
    return (
      <div>
        <DailyLockHeader entry={entry} />
        <p role="status" className="text-muted-foreground">
          {t('operations.common.loading')}
        </p>
      </div>
    )
  }

  return (
    <div>
      <DailyLockHeader entry={entry} />
      {error && <LockLoadError error={error} onRetry={() => void load()} />}
      {status && !status.enabled && <LockOffBanner ownerOrAdmin={ownerOrAdmin} />}
      {status && status.enabled && (
        <LockOnBanner status={status} offerAsk={!canApprove && !asking} onAsk={() => setAsking(true)} />
      )}
      {asking && (
        <RequestForm
          onCancel={() => setAsking(false)}
          onDone={() => {
            setAsking(false)
            void load()
          }}
        />
      )}
      <div className="mb-2 flex flex-wrap items-end gap-3">
        <h2 className="flex-1 font-semibold">{t('operations.dailyLock.requestsTitle')}</h2>
        {canApprove && (
          <div className="w-48">
            <NumberField
              label={t('operations.dailyLock.labelGraceMinutes')}
              value={grace}
              min={5}
              max={480}
              decimals={0}
              onChange={graceByHand}
            />
          </div>
        )}
      </div>
      <DataTable
        tableId="daily-lock-requests"
        columns={columns}
        rows={requests}
        loading={loading}
        error={error}
        onRetry={() => void load()}
        rowKey={(r) => r.id}
        onRowClick={setDetail}
      />
      <RowDetailDialog
        row={detail}
        columns={columns}
        title={t('operations.dailyLock.requestsTitle')}
        onClose={() => setDetail(null)}
      />
    </div>
  )
}
