// Stand-ins for the special stage's routines that later modules supply; each goes when its
// module lands.
