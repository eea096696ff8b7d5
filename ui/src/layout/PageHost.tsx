import { Suspense, useEffect, useState, type ComponentType } from 'react'
import { useLocation, useNavigate } from 'react-router'
import { PageVisibleContext } from '../lib/pageVisible'
import type { PageEntry } from '../lib/pageEntry'
import { findPage } from './pages'
import { RouteGuard } from './RouteGuard'
import { pageComponent } from '../features/registry'

/**
 * Every page visited since load stays mounted; only the current one is shown.
 * Hidden pages keep their filters, scroll and open forms, and learn through
 * PageVisibleContext that they are hidden.
 */
export function PageHost() {
  const location = useLocation()
  const navigate = useNavigate()
  const path = location.pathname
  const entry = findPage(path)
  const [visited, setVisited] = useState<string[]>(() => (entry ? [path] : []))

  useEffect(() => {
    if (!entry) {
      navigate('/', { replace: true })
      return
    }
    setVisited((v) => (v.includes(path) ? v : [...v, path]))
  }, [path, entry, navigate])

  return (
    <>
      {visited.map((p) => {
        const e = findPage(p) as PageEntry
        const Page: ComponentType<{ entry: PageEntry }> = pageComponent(p)
        const shown = p === path
        return (
          <div key={p} data-page={p} hidden={!shown} className={shown ? 'page-in' : undefined}>
            <PageVisibleContext.Provider value={shown}>
              <RouteGuard path={p}>
                {/* One boundary per page: a page still loading never hides the others. */}
                <Suspense fallback={null}>
                  <Page entry={e} />
                </Suspense>
              </RouteGuard>
            </PageVisibleContext.Provider>
          </div>
        )
      })}
    </>
  )
}
