// The line arithmetic moved to the shared document components; kept here for the pages that still import it from this place.
export * from '../../components/document/lines'
