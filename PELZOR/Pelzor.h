// The collision-tree component's start-up and shutdown hooks.
#ifndef PELZOR_PELZOR_H
#define PELZOR_PELZOR_H

// The component keeps no global state: both hooks do nothing and report success.
bool InitPelzor();
bool ClosePelzor();

#endif
