import { useCallback, useRef, useState, type RefObject } from 'react'
import { fetchCustomerInfo, fetchDepositPreview } from './api'
import { openDeposits, type CustomerInfo, type DepositState, type SaleForm } from './model'
import type { OpenDeposit } from './saleMath'

type SetForm = (next: (f: SaleForm) => SaleForm) => void

// A paid amount counted against the last customer's deposits is stale once
// the customer (or the answer about the deposits) changes.
const payNowOff = (f: SaleForm): SaleForm => (f.payNow ? { ...f, payNow: false, paid: 0 } : f)

/**
 * What the form knows of the chosen customer: the overdue debt shown above
 * the lines, and, for a new order, the open deposits it will spend. Until
 * the deposits have answered, the order's deposit is unknown: paying now
 * would receipt money the deposits may already cover, so pay-now waits.
 * An answer for a customer no longer chosen is dropped.
 */
export function useSaleParty(formRef: RefObject<SaleForm>, setForm: SetForm) {
  const [info, setInfo] = useState<CustomerInfo | null>(null)
  const [deposits, setDeposits] = useState<OpenDeposit[]>([])
  const [depositState, setDepositState] = useState<DepositState>('none')
  const depositAsk = useRef(0)

  const loadCustomerInfo = useCallback(
    (id: string) => {
      setInfo(null)
      fetchCustomerInfo(id).then(
        (answer) => {
          if (formRef.current.customer_id === id) setInfo(answer)
        },
        () => undefined,
      )
    },
    [formRef],
  )

  const loadDeposits = useCallback(
    (id: string) => {
      const ask = ++depositAsk.current
      setDeposits([])
      setForm(payNowOff)
      if (!id) return setDepositState('none')
      setDepositState('loading')
      fetchDepositPreview(id).then(
        (answer) => {
          if (ask !== depositAsk.current) return
          setDeposits(openDeposits(answer))
          setDepositState('ok')
        },
        () => {
          if (ask !== depositAsk.current) return
          setDepositState('failed')
          setForm(payNowOff)
        },
      )
    },
    [setForm],
  )

  return { info, deposits, depositState, loadCustomerInfo, loadDeposits }
}
