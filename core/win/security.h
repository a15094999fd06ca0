// Privileges of the process token.
#pragma once

// Enables the named privilege (such as "SeTakeOwnershipPrivilege") in the process token.
// Returns false, with the Windows last-error code set, when the token cannot be opened or adjusted or when
// the privilege is not held.
bool EnablePrivilege(const char* name);
