// JACK keeps the registry of its servers in /dev/shm, eight at most, and frees a dead server's entry
// only when a server of the same name starts: servers that were killed (a test stopped at its bound,
// a session ended) fill it for good. A test that starts a server first gives itself and its children
// a /dev/shm of their own, an empty tmpfs in a mount namespace of the calling thread's, so that the
// registry it meets holds its own server alone and nothing it leaves reaches the machine's.
#pragma once

namespace kelto::morva::test
{

// Whether the calling thread (and the threads and children it starts from now on) has its own
// empty /dev/shm: as root by a mount namespace, otherwise by a user namespace, which takes a process
// that runs no other thread. Where neither is allowed, the machine's /dev/shm stays and this is false.
bool usePrivateSharedMemory();

} // namespace kelto::morva::test
