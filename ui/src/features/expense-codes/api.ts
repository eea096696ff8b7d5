// The server address of the expense codes, listed and saved by the shared master page.
export const EXPENSE_CODES_PATH = '/expense-codes'
