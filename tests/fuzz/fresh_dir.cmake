# An empty folder at DIR, whatever was there before.
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
