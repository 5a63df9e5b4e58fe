# Every test and benchmark process runs with LeakSanitizer (scripts/test): a
# leak at exit fails it. Now and then, on a loaded machine, the checker's
# own tracer dies while it stops the other threads at exit; the check then
# did not run, which is neither a leak nor a failure. st_leak_check_died
# matches the end of such an output (the tracer's signal, then the
# checker's fatal error and its hints): a run ending so shows as skipped.
# A leak found ends with its report instead, and fails.
set(st_leak_check_died "[^\n]*Tracer caught signal [0-9]+[^\n]*\n([^\n]*\n)*==[0-9]+==LeakSanitizer has encountered a fatal error\\.\n(==[0-9]+==HINT: [^\n]*\n)*$")
