"""The cases' register: @case adds a function, which raises AssertionError
(check) to fail and NotApplicable to skip a device it makes no sense on."""
CASES = []


class Current:
    """The case running now, to name what it leaves behind."""
    name = ""


def case(name, group="base", kinds=None):
    def register(function):
        CASES.append((name, group, kinds, function))
        return function
    return register


def check(condition, message):
    if not condition:
        raise AssertionError(message)
