import './styles.css'
import { startFirstProbe } from './auth/firstProbe'
import { reloadOnStaleChunks } from './lib/staleChunks'

// The first module is kept tiny: the server is asked whether it is up while
// the interface itself is still on its way and being compiled.
startFirstProbe()
reloadOnStaleChunks()
void import('./boot')
