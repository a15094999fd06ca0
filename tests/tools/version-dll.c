// A DLL that only carries a version resource: the installed copy that the replacement tests compare against.
int bw_version_dll;
