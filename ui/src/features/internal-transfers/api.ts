// The server calls of the internal transfer page.
import { api } from '../../api/client'
import { deleteWithBalanceQuestion, sendConfirmed } from '../../components/document/money'

const PATH = '/internal-transfers'

/** POST of a new transfer, PUT of a stored one, through the overdraft question. */
export function sendTransfer(body: Record<string, unknown>, id?: string): Promise<unknown> {
  return sendConfirmed((fields) =>
    id ? api.put(`${PATH}/${encodeURIComponent(id)}`, { ...body, ...fields }) : api.post(PATH, { ...body, ...fields }),
  )
}

/** DELETE through the overdraft question; true when deleted. */
export function deleteTransfer(id: string): Promise<boolean> {
  return deleteWithBalanceQuestion(`${PATH}/${encodeURIComponent(id)}`)
}
