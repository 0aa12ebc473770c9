# Scripted listdemo session, sourced by scripts/session.sh (which gives xs,
# $root, $shots and $prog): mark an item, scroll down, mark another, scroll
# back, and end with the EXIT soft key.
# The window is 640 x 480; list row k is the band y = 30 k to 30 k + 29 (row 0
# the title, row 1 SCROLL UP, rows 2 to 13 the items, row 14 SCROLL DOWN).
row() { echo "touch 320 $((30 * $1 + 15))"; }
up=1
down=14
xs sleep 300 shot "$shots/listdemo-1-start.png"
xs $(row 3) sleep 300 shot "$shots/listdemo-2-marked.png"
xs $(row $down) sleep 200 $(row $down) sleep 200 $(row $down) sleep 300 shot "$shots/listdemo-3-scrolled.png"
xs $(row 5) sleep 300 shot "$shots/listdemo-4-marked-again.png"
xs $(row $up) sleep 300 shot "$shots/listdemo-5-scrolled-back.png"
xs touch 560 470 # EXIT
status=0
wait "$prog" || status=$?
echo "listdemo ended with status $status; the items it reported:"
grep "^Item " "$root/program.out" | sed "s/^/    /"
