# Scripted rangecal session, sourced by scripts/session.sh (which gives board,
# xs, key, $root, $shots and $prog): calibrate the front sensor at a few distances
# with the simulated robot standing where the screen asks, then finish.
# The room is 2000 mm square with its origin in a corner; the sensors sit on the rim,
# 90 mm from the centre. Facing +x, the front sensor is 2000 - 90 - x from the wall.
stand_front() { board "place $((1910 - $1)) 1000 0"; }

xs sleep 300 shot "$shots/rangecal-1-start.png" $(key 2) sleep 500 shot "$shots/rangecal-2-front.png"
xs $(key 1) sleep 500 shot "$shots/rangecal-3-first-distance.png"
for d in 300 290 280 270 260; do
  stand_front "$d"
  xs $(key 1) sleep 2600
done
xs shot "$shots/rangecal-4-point-written.png" $(key 2) sleep 500 shot "$shots/rangecal-5-previous.png"
stand_front 260
xs $(key 1) sleep 2600 $(key 3) sleep 800 shot "$shots/rangecal-6-finished.png" $(key 4)
wait "$prog" || true
echo "The table rangecal wrote (PSD_Front.txt):"
cat "$root/work/PSD_Front.txt"
