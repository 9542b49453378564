// The desktop host.
