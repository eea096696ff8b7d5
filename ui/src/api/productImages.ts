// Product pictures are served only to signed-in users, so an <img src> cannot
// load them: the bytes come through the API client (bearer token, refresh)
// and are shown as object URLs. Every list row, form preview and document
// line that shows the same picture shares one fetch and one URL; the URL is
// released when the last viewer goes away, so long sessions do not pile up
// blobs in memory.
import { useEffect, useState } from 'react'
import { apiFetch } from './client'

interface ImageEntry {
  count: number
  url: string | null
  pending: Promise<string | null>
}

export interface ImageLease {
  readonly path: string
  readonly entry: ImageEntry
  released: boolean
}

const productImageEntries = new Map<string, ImageEntry>()

/** The API path of a stored picture; the file name is percent-encoded. */
export function productImagePath(filename: string): string {
  return `/products/images/${encodeURIComponent(filename)}`
}

/** Joins the viewers of `path`; the first one starts the fetch. */
export function leaseProductImage(path: string): ImageLease {
  let entry = productImageEntries.get(path)
  if (!entry) {
    const fresh: ImageEntry = { count: 0, url: null, pending: Promise.resolve(null) }
    fresh.pending = apiFetch(path).then(
      (d) => {
        // Every viewer left while the bytes were on the way: make no URL at all.
        if (fresh.count <= 0) return null
        fresh.url = URL.createObjectURL(d.blob)
        return fresh.url
      },
      () => {
        // A failure is not remembered: the next viewer tries again.
        if (productImageEntries.get(path) === fresh) productImageEntries.delete(path)
        return null
      },
    )
    productImageEntries.set(path, fresh)
    entry = fresh
  }
  entry.count += 1
  return { path, entry, released: false }
}

/** Leaves; the last viewer out releases the URL. Releasing twice counts once. */
export function releaseProductImage(lease: ImageLease): void {
  if (lease.released) return
  lease.released = true
  const e = lease.entry
  e.count -= 1
  if (e.count > 0) return
  // The entry may already be gone (a failed fetch) or replaced by a newer
  // one for the same path; only our own entry is dropped.
  if (productImageEntries.get(lease.path) === e) productImageEntries.delete(lease.path)
  if (e.url) {
    URL.revokeObjectURL(e.url)
    e.url = null
  }
}

/** The object URL of a stored picture while the caller is mounted; null while loading, without picture or on failure. */
export function useProductImage(filename?: string | null): { url: string | null; failed: boolean } {
  const [state, setState] = useState<{ url: string | null; failed: boolean }>({ url: null, failed: false })
  useEffect(() => {
    setState({ url: null, failed: false })
    if (!filename) return
    const lease = leaseProductImage(productImagePath(filename))
    let live = true
    void lease.entry.pending.then((url) => {
      if (live) setState({ url, failed: !url })
    })
    return () => {
      live = false
      releaseProductImage(lease)
    }
  }, [filename])
  return state
}
