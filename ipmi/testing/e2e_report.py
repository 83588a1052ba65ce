"""One OK/FAIL line per check of an end-to-end test script, and its exit status."""
failures = []


def check(name, cond, detail=""):
    print("%s %s" % ("OK  " if cond else "FAIL", name))
    if not cond:
        print("    " + detail.replace("\n", "\n    "))
        failures.append(name)


def status():
    """Prints the count of failed checks; 1 when there were any, else 0."""
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0
