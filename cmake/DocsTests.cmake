# Tests of the man page and the shell completions.
