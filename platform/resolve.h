// The system's resolver, for the C interface and the tools: a host name to its first IPv4
// address. Kept out of the platform's socket layer, which the nine exports' DLL also carries:
// on Windows the resolver is Windows Sockets 2's, a DLL that the exports never import.
#pragma once

// The first IPv4 address the system's resolver gives for szName (its hosts file, DNS, whatever the
// system is set to ask), into 4 bytes in network order; false when it knows none.
bool ResolveIpv4Name(const char* szName, unsigned char* pbAddress);
