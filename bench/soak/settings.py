"""The soak's mix of callers and its time limits."""

# The README's exit codes.
DocumentedExitCodes = {0, 1, 2, 3, 8, 84, 99, 134, 202, 255}

Kinds = [('ordinary', 30), ('returning', 10), ('cut', 15), ('killed', 10), ('flood', 9),
         ('option-flood', 9), ('subnegotiation', 8), ('stop-reading', 9)]

Round = 30.0          # seconds of calls in one node directory
PromptTimeout = 20.0  # an ordinary caller's wait for one prompt
CallLimit = 90.0      # a whole call, whatever its kind
EndLimit = 20.0       # from the caller leaving to the door's end
SampleEvery = 0.05    # memory samples and the guard
Drain = CallLimit + EndLimit + 30.0
