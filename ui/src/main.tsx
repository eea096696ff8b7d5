import './styles.css'
import { startFirstProbe } from './auth/firstProbe'

// The first module is kept tiny: the server is asked whether it is up while
// the interface itself is still on its way and being compiled.
startFirstProbe()
void import('./boot')
