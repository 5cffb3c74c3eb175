# The entry script the build packs into Presentation/version.kc: it shows
# the arguments Lumivo handed to the scripts. The real user interface
# scripts replace it.
import sys

print("Lumivo entry script: %d arguments" % len(sys.argv))
for index, word in enumerate(sys.argv):
    print("  argv[%d] = %s" % (index, word))
