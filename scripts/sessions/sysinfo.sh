# Scripted sysinfo session, sourced by scripts/session.sh (which gives xs,
# $root, $shots and $prog): the figures on the screen, then the END soft key.
xs sleep 1000 shot "$shots/sysinfo-1-figures.png"
xs touch 560 470 # END
status=0
wait "$prog" || status=$?
echo "sysinfo ended with status $status; what it printed:"
sed "s/^/    /" "$root/program.out"
