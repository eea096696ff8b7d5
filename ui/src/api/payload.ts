// Reading an answer's body needs no client: the pages that unwrap a body an
// api module handed them take this from here, not from the client itself.

/** The payload of an answer: its `data` when present, else the whole body. */
export function payload<T = unknown>(body: unknown): T {
  if (body && typeof body === 'object' && 'data' in (body as Record<string, unknown>)) {
    return (body as { data: T }).data
  }
  return body as T
}
