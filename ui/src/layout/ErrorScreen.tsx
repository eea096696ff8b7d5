import { Component, type ErrorInfo, type ReactNode } from 'react'

interface State {
  error: Error | null
}

/** Last resort: a rendering failure shows its message instead of a blank window. */
export class ErrorScreen extends Component<{ children: ReactNode }, State> {
  state: State = { error: null }

  static getDerivedStateFromError(error: Error): State {
    return { error }
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error(error, info.componentStack)
  }

  render() {
    const { error } = this.state
    if (!error) return this.props.children
    return (
      <div className="mx-auto max-w-3xl p-8">
        <h1 className="mb-3 text-2xl font-semibold text-destructive">App Error</h1>
        <pre className="overflow-auto whitespace-pre-wrap rounded-lg border bg-card p-4 font-mono text-xs">
          {error.message}
          {'\n\n'}
          {error.stack}
        </pre>
        <button
          type="button"
          className="mt-4 h-9 rounded-lg bg-destructive px-4 font-medium text-white"
          onClick={() => {
            try {
              localStorage.clear()
            } catch {
              /* nothing more to wipe */
            }
            window.location.reload()
          }}
        >
          Clear cache &amp; reload
        </button>
      </div>
    )
  }
}
