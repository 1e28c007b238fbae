"""What a request's answer should show, from the test's own clock: the
server's runs cannot have their clock faked."""
import datetime


def in_unit(days, unit):
    """The count as the program shows it: whole units, nothing below 0."""
    if days < 0:
        return 0
    return {"days": days, "weeks": days // 7, "months": days * 48 // 1461,
            "years": days // 365}[unit]


class Clock:
    """Local clock readings taken around one request."""

    def __init__(self):
        self.before = datetime.datetime.now()
        self.after = None

    def stop(self):
        self.after = datetime.datetime.now()

    def days(self):
        return sorted({self.before.date(), self.after.date()})

    def times(self):
        """Every hh:mm:ss that the program may have read during the request."""
        moment = self.before.replace(microsecond=0)
        found = []
        while moment <= self.after:
            found.append(moment.strftime("%H:%M:%S"))
            moment += datetime.timedelta(seconds=1)
        return found
