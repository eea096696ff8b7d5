// Addresses of the outside services, fixed when the interface is built
// (VITE_TAX_LOOKUP_URL, VITE_BANK_LOGO_URL). Empty by default: the shop's
// network may have no internet, and the page policy lets the browser reach
// only the hosts named there. A build that sets one must add exactly that
// host to the policy (connect-src for the lookup, img-src for the logos) in
// ui/index.html and in the server's copy of the policy.
const env = (import.meta as unknown as { env?: Record<string, string | undefined> }).env ?? {}

export const outside = {
  taxLookupBase: (env.VITE_TAX_LOOKUP_URL ?? '').replace(/\/+$/, ''),
  bankLogoBase: (env.VITE_BANK_LOGO_URL ?? '').replace(/\/+$/, ''),
}

export interface TaxLookupAnswer {
  code?: unknown
  desc?: unknown
  data?: { name?: unknown; address?: unknown; status?: unknown } | null
}

/** GET of the registry's business record by tax code; rejects on any network failure or when no address is built in. */
export async function fetchTaxRecord(taxCode: string, base = outside.taxLookupBase): Promise<TaxLookupAnswer> {
  if (!base) throw new Error('no lookup address')
  const res = await fetch(`${base}/v2/business/${encodeURIComponent(taxCode)}`, {
    headers: { accept: 'application/json' },
  })
  return (await res.json()) as TaxLookupAnswer
}

/** The logo address of a bank code, or null when no logo service is built in. */
export function bankLogoUrl(code: string, base = outside.bankLogoBase): string | null {
  return base ? `${base}/img/${encodeURIComponent(code)}.png` : null
}
