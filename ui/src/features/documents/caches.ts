// The line caches moved to the shared document components; kept here for the pages that still import them from this place.
export * from '../../components/document/caches'
