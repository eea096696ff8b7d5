// The server address of the warehouses, listed and saved by the shared master page.
export const WAREHOUSES_PATH = '/warehouses'
