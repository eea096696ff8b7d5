// The server address of the money accounts, listed and saved by the shared master page.
export const ACCOUNTS_PATH = '/accounts'
